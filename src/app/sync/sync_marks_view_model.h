#pragma once

#include "app_view_model.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class Navigator;
class SyncStatus;

// The home screen's two quiet marks over the work kept for the server: "离线 · N 项待同步"
// (a press asks the outbox to try the server now) and "N 项更改未能同步" (a press opens the list
// of changes the server refused). Both are empty, and hidden, when there is nothing to say.
class SyncMarksViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY changed)
    Q_PROPERTY(QString refusedText READ refusedText NOTIFY changed)

public:
    explicit SyncMarksViewModel(QObject *parent = nullptr);
    explicit SyncMarksViewModel(const ScreenServices &services, QObject *parent = nullptr);

    QString pendingText() const;
    QString refusedText() const;

    Q_INVOKABLE void retry();
    Q_INVOKABLE void openRefused();

signals:
    void changed();

private:
    void attach(const ScreenServices &services) override;

    QPointer<SyncStatus> m_sync;
    QPointer<Navigator> m_navigator;
};

} // namespace quillmere
