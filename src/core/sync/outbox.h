#pragma once

#include "controllers/stores.h"
#include "queued_change.h"

#include <QCoroTask>

class QUrl;
#include <QHash>
#include <QObject>
#include <QTimer>

namespace quillmere {

class AppError;

// Writes kept for the task server while it cannot be reached, on disk, in the order they were
// made, and sent again one at a time once it answers. Each change carries the Idempotency-Key it
// was first tried with, so a change whose answer was lost is not applied twice by a server that
// keeps keys; a change whose outcome is known is never sent again.
//
// The file belongs to an account (server address and user name), not to a session: a logout
// keeps it, unread, until that account logs in again on this machine, and another account never
// reads, sends or shows it. Its first line names the account; the second is the base (JSON: the
// queue as last written whole); each change queued since is one more line, appended and synced
// to disk, so queueing costs the change alone. A last line without its line end was cut off by a
// crash while it was written: it is dropped (that change never showed) and the file written whole
// before anything is appended. Any other damage leaves the file unread. A file of the earlier
// form (the base without its line end) is read as it is and written whole at the first change.
//
// A sent change is not cut from that file at once: rewriting a long queue per answer made the
// replay quadratic and stalled the window. A second, small file (`sentKeyFor`) names the last
// change whose outcome is known and the server ids given since the queue file was last written;
// reading drops every change up to and including that key and rewrites those ids. The queue file
// is written again (compacted) every kCompactEvery outcomes and when the queue empties, always
// before the marker is cleared: a marker naming a key no longer in the queue drops nothing.
class Outbox : public QObject {
    Q_OBJECT

public:
    static constexpr int kFirstProbeMs = 2000;
    static constexpr int kLongestProbeMs = 60000;
    // A change the server fails on (500 …) this many times goes to the refused list rather than
    // holding up the changes behind it for ever.
    static constexpr int kServerErrorLimit = 3;
    // Outcomes recorded in the marker alone before the queue file is written again.
    static constexpr int kCompactEvery = 64;

    Outbox(Services services, const Stores &peers, QObject *parent = nullptr);

    // The account's name for its file: SHA-256 of the server address and the user name.
    static QString accountKey(const QUrl &server, const QString &userName);
    static QString storeKeyFor(const QString &account);
    // The file's text written whole, and back; none (with the reason in `error`) for anything
    // else.
    static QString encode(const QString &account, qint64 nextLocalId, const QList<QueuedChange> &changes);
    // The line appended for one more change (the local ids given so far go with it).
    static QString encodeAppended(qint64 nextLocalId, const QueuedChange &change);
    struct Decoded {
        QString account;
        qint64 nextLocalId = -1;
        QList<QueuedChange> changes;
        // The file ends with a whole line of the current form: a change may be appended to it.
        bool appendable = false;
        // A last line cut off while it was appended was dropped.
        bool tornTail = false;
    };
    static std::optional<Decoded> decode(const QString &text, QString *error = nullptr);
    // The marker's key and text: the last change whose outcome is known, and the server ids
    // given since (local, server).
    static QString sentKeyFor(const QString &account);
    struct Sent {
        QString account;
        QString lastKey;
        QList<std::pair<qint64, qint64>> ids;
    };
    static QString encodeSent(const Sent &sent);
    static std::optional<Sent> decodeSent(const QString &text, QString *error = nullptr);
    // The queue a reader sees: every change up to and including `sent.lastKey` dropped (none
    // when no change has that key), the ids rewritten in the rest.
    static QList<QueuedChange> withoutSent(QList<QueuedChange> changes, const Sent &sent);

    // The outbox of `stores` when it takes changes of the account shown now, else none.
    static Outbox *of(const Stores &stores) {
        return stores.outbox && stores.outbox->isBound() ? stores.outbox : nullptr;
    }
    // A failure that means the server was out of reach (no connection, a time limit, 502/503/504):
    // the write goes to the outbox. A refusal keeps the old way (put back, notice).
    static bool isUnreachable(const AppError &error);
    // A change of `kind` made now, with a new key.
    QueuedChange make(QueuedChange::Kind kind, QString label) const;

    // Reads the account's file (the user of the bundle being shown). False, with a console line,
    // when it is not this account's or cannot be read: nothing is queued then, and the file stays.
    bool bindAccount(const QString &userName);
    // The session ended: the file stays for the account's next login.
    void unbind();
    bool isBound() const { return !m_account.isEmpty(); }
    const QString &account() const { return m_account; }

    const QList<QueuedChange> &changes() const { return m_changes; }
    // Changes wait: a new write goes behind them rather than to the server.
    bool hasChanges() const { return !m_changes.isEmpty(); }
    bool isReplaying() const { return m_replaying; }

    // A key for a write's first attempt, empty when nothing can be queued (no account bound).
    QString newKey() const;
    // A negative id for a record made offline, never given twice to this account.
    qint64 newLocalId();
    // The server's id for a record made offline once its creation was answered (this session);
    // any other id as it is. A screen may still hold the local id (a record hidden by the undo
    // offer meanwhile): what it sends names the server's record.
    qint64 serverIdOf(qint64 id) const { return m_serverIds.value(id, id); }
    // Writes the change to disk, then counts it; false (nothing queued) when the file could not
    // be written.
    bool enqueue(QueuedChange change);
    // Shows every waiting change on a bundle read from the server or the cache.
    void applyTo(MyDataResponse &bundle) const;

    // What a request found (TaskServerClient's outcome handler).
    void reportOutcome(bool reached);
    // Try the server now (a screen asked, the window came to the front).
    void retryNow();
    // Sends the changes in order until the queue is empty, the server is out of reach, or the
    // session ends. One replay at a time.
    QCoro::Task<> replay();

signals:
    // A task made offline got its server id (the stores follow).
    void idAssigned(qint64 local, qint64 server);
    void changesChanged();

private:
    bool save(const QList<QueuedChange> &changes, qint64 nextLocalId);
    // The queue file written from memory, then the marker cleared (in that order).
    bool compact();
    // The marker's outcomes are in the queue file now.
    void clearMarker();
    // One more change's outcome is known (it has left m_changes): the marker, or a compaction.
    void recordSent(const QString &key, const QList<std::pair<qint64, qint64>> &assigned);
    void publishCount();
    void scheduleProbe();
    void probe();
    QCoro::Task<> probeQuietly();
    void startReplaySoon();
    void refuse(const QueuedChange &change, int status);

    Services m_services;
    const Stores &m_peers;
    QString m_account;
    QList<QueuedChange> m_changes;
    qint64 m_nextLocalId = -1;
    QHash<qint64, qint64> m_serverIds;
    // What the marker on disk says (empty key: no marker), and the outcomes it holds.
    Sent m_sent;
    int m_sentSinceCompaction = 0;
    // The file on disk is whole and of the current form: changes are appended to it.
    bool m_appendable = false;
    bool m_replaying = false;
    bool m_replayWanted = false;
    QTimer m_probe;
    int m_probeDelayMs = kFirstProbeMs;
};

} // namespace quillmere
