/*
 * Decides when the to-do data is loaded and passes the session store's login state on to the root
 * screen. The home screen asks for a load after its next frame, cached data first and the server's
 * after it. A return to the foreground fetches from the server again if enough time has passed
 * since the previous activation.
 */
#include "app_root_state.h"

#include "controllers/auth_controller.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "support/clock.h"
#include "support/frame_scheduler.h"

#include <QPointer>

namespace quillmere {

AppRootState::AppRootState(AuthController *auth, TodoController *todos, const Clock *clock, FrameScheduler *frames,
                           QObject *parent)
    : QObject(parent), m_auth(auth), m_todos(todos), m_clock(clock), m_frames(frames),
      m_lastResumeTime(DateTime::nowLocal(*clock)) {
    connect(m_auth, &AuthController::isLoggedInChanged, this, &AppRootState::isLoggedInChanged);
}

bool AppRootState::isLoggedIn() const { return m_auth->isLoggedIn(); }

void AppRootState::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive)
        return;
    const DateTime now = DateTime::nowLocal(*m_clock);
    // Whole seconds, cut off: 59.9 seconds count as 59 and do not refresh, 60 do.
    const qint64 seconds = (now.toEpochMicros() - m_lastResumeTime.toEpochMicros()) / 1'000'000;
    // Only a session has an account to refresh.
    if (m_lastResumeTime.isValid() && seconds > 59 && m_auth->isLoggedIn())
        startDetached(_refreshData());
    // Stored on every activation, refreshed or not, so activations 40 seconds apart never add up
    // to a refresh.
    m_lastResumeTime = now;
}

void AppRootState::scheduleAfterFrameLoad() {
    // This object may be destroyed before the frame arrives.
    QPointer<AppRootState> self(this);
    m_frames->afterNextFrame([self] {
        if (self)
            startDetached(self->afterFrameLoad());
    });
}

QCoro::Task<> AppRootState::afterFrameLoad() {
    TodoController *todos = m_todos;
    co_await todos->fetchLocal();
    // Detached, so the task finishes once the cached data is loaded and does not wait for the
    // server.
    startDetached(todos->fetchAllTodos());
}

QCoro::Task<> AppRootState::_refreshData() { co_await m_todos->fetchAllTodos(); }

} // namespace quillmere
