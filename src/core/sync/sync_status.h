#pragma once

#include "controllers/record_list_model.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere {

// A queued change the server refused when it was sent again (the task was deleted on another
// machine, say). Kept so the user can copy or redo what they wrote; never dropped in silence.
struct RefusedChange {
    std::optional<qint64> id; // local, for the list model
    QString text;             // what the change said, in the user's words ("编辑任务：写报告")
    QString reason;           // why it could not be applied, in Chinese
    QDateTime time;           // when the change was made
};
using RefusedChangeListModel = RecordListModel<RefusedChange>;

// What the screens show of the work kept for the server: whether it is known to be out of
// reach, how many changes wait, and the changes it refused. The outbox drives it; screens only
// read it and ask for a retry.
class SyncStatus : public QObject {
    Q_OBJECT
    // True from a request that found the server out of reach (no connection, or 502/503/504)
    // until the next one that it answered.
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    // "离线 · N 项待同步" while anything waits or the server is out of reach, else empty.
    Q_PROPERTY(QString markText READ markText NOTIFY markTextChanged)
    Q_PROPERTY(quillmere::RecordListModelBase *refusedChanges READ refusedModel CONSTANT)

public:
    // What a screen says instead of queueing work that needs the server (a draw, login).
    static inline const QString kNeedsServerText = QStringLiteral("需要连接服务器");
    static inline const QString kAllSentText = QStringLiteral("离线时的更改已全部同步");

    explicit SyncStatus(QObject *parent = nullptr);

    bool offline() const { return m_offline; }
    int pendingCount() const { return m_pendingCount; }
    QString markText() const;
    RefusedChangeListModel &refused() { return *m_refused; }
    RecordListModelBase *refusedModel() const { return m_refused; }

    // Set by the outbox.
    void setOffline(bool value);
    void setPendingCount(int count);
    void addRefused(RefusedChange change);

    // Screens: forget one refused change (after copying it), or all of them.
    Q_INVOKABLE void dismissRefused(qint64 id);
    Q_INVOKABLE void clearRefused();
    // Screens: try the server now (the mark's press, the window coming to the front).
    Q_INVOKABLE void retryNow();

signals:
    void offlineChanged();
    void pendingCountChanged();
    void markTextChanged();
    // Every queued change has been sent (the outbox became empty after a replay).
    void allSent();
    // A screen asked to try the server now; the outbox listens.
    void retryRequested();

private:
    bool m_offline = false;
    int m_pendingCount = 0;
    qint64 m_nextRefusedId = 1;
    RefusedChangeListModel *m_refused;
};

} // namespace quillmere
