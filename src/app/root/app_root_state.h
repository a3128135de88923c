#pragma once

#include "models/date_time.h"

#include <QCoroTask>
#include <QObject>

namespace quillmere {

class AuthController;
class Clock;
class FrameScheduler;
class TodoController;

// The application root's state: the login gate, the load after the first frame of the home
// screen, and the refresh on a return to the foreground after at least a minute.
class AppRootState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)

public:
    AppRootState(AuthController *auth, TodoController *todos, const Clock *clock, FrameScheduler *frames,
                 QObject *parent = nullptr);

    bool isLoggedIn() const;
    const DateTime &lastResumeTime() const { return m_lastResumeTime; }

    // A lifecycle notification; only the return to the foreground (Active) counts.
    void onApplicationStateChanged(Qt::ApplicationState state);
    // Called by the root each time it shows the home screen: after the next frame, the cached
    // account and then the server's.
    Q_INVOKABLE void scheduleAfterFrameLoad();
    QCoro::Task<> afterFrameLoad();
    QCoro::Task<> _refreshData();

signals:
    void isLoggedInChanged();

private:
    AuthController *m_auth;
    TodoController *m_todos;
    const Clock *m_clock;
    FrameScheduler *m_frames;
    DateTime m_lastResumeTime;
};

} // namespace quillmere
