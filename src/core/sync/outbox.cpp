/*
 * Keeps an account's unsent changes in an ordered queue on disk and sends them one at a time while
 * that account is logged in. bindAccount loads the queue and must succeed before enqueue accepts
 * anything; enqueue reaches the disk first and memory second. replay sends the first change, waits
 * for its outcome and notes it in a small separate marker, so the queue file need not be rewritten
 * after each one. reportOutcome and the probe timer decide when to try again. Negative local ids
 * give way to server ids as queued creations are answered.
 */
#include "outbox.h"

#include "controllers/auth_controller.h"
#include "controllers/todo_controller.h"
#include "models/json_read.h"
#include "protocol/task_server_client.h"
#include "settings/owned_text.h"
#include "settings/preferences_store.h"
#include "support/app_error.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/json_writer.h"
#include "sync_status.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace quillmere {

using Kind = QueuedChange::Kind;

Outbox::Outbox(Services services, const Stores &peers, QObject *parent)
    : QObject(parent), m_services(services), m_peers(peers) {
    // Single shot: each further attempt must be armed by scheduleProbe, which also sets the
    // growing delay.
    m_probe.setSingleShot(true);
    connect(&m_probe, &QTimer::timeout, this, &Outbox::probe);
    if (m_services.sync)
        connect(m_services.sync, &SyncStatus::retryRequested, this, &Outbox::retryNow);
}

bool Outbox::isUnreachable(const AppError &error) {
    return error.kind() == AppError::Kind::ClientException || error.kind() == AppError::Kind::TimeoutException ||
           TaskServerClient::isUnreachableStatus(error.status());
}

QueuedChange Outbox::make(QueuedChange::Kind kind, QString label) const {
    QueuedChange change;
    change.kind = kind;
    change.key = newKey();
    change.label = std::move(label);
    // The clock counts microseconds and QDateTime takes milliseconds: 1500000 becomes 1500.
    // Without a clock service the system time is used, also in UTC.
    change.time = m_services.clock ? QDateTime::fromMSecsSinceEpoch(m_services.clock->nowEpochMicros() / 1000, Qt::UTC)
                                   : QDateTime::currentDateTimeUtc();
    return change;
}

QString Outbox::accountKey(const QUrl &server, const QString &userName) {
    // A slash at the end of the server's path is dropped, so /api and /api/ give the same account.
    // The line end keeps server and user name apart in the hashed bytes.
    const QByteArray who = server.adjusted(QUrl::StripTrailingSlash).toString().toUtf8() + '\n' + userName.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(who, QCryptographicHash::Sha256).toHex());
}

// Half of the 64 hex digits names the entry; the full hash stands in the owner line inside it, and
// bindAccount compares that before using the content.
QString Outbox::storeKeyFor(const QString &account) { return QStringLiteral("outbox-") + account.left(32); }

// Layout: owner line, then the base object on a line of its own. decode splits at line ends, so
// the JSON itself must not contain a raw one.
QString Outbox::encode(const QString &account, qint64 nextLocalId, const QList<QueuedChange> &changes) {
    JsonWriter w;
    w.beginObject();
    w.key(QLatin1StringView("nextLocalId"));
    w.value(nextLocalId);
    w.key(QLatin1StringView("changes"));
    w.beginArray();
    for (const QueuedChange &c : changes)
        w.raw(c.toJson());
    w.endArray();
    w.endObject();
    // The line end says the base is whole: records may follow.
    return account + QLatin1Char('\n') + QString::fromUtf8(w.take()) + QLatin1Char('\n');
}

// One record for the end of the file. It carries the local id counter as well, because ids handed
// out since the base was written must not be given again after a restart.
QString Outbox::encodeAppended(qint64 nextLocalId, const QueuedChange &change) {
    JsonWriter w;
    w.beginObject();
    w.key(QLatin1StringView("nextLocalId"));
    w.value(nextLocalId);
    w.key(QLatin1StringView("change"));
    w.raw(change.toJson());
    w.endObject();
    return QString::fromUtf8(w.take()) + QLatin1Char('\n');
}

// Reads the base and then replays the appended records in file order. A complete line that cannot
// be read fails the whole decode instead of being skipped, since later changes may depend on it;
// only an unfinished last line is tolerated.
std::optional<Outbox::Decoded> Outbox::decode(const QString &text, QString *error) {
    auto fail = [error](const QString &why) -> std::optional<Decoded> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const std::optional<OwnedText> owned = splitOwnerLine(text);
    if (!owned)
        return fail(QStringLiteral("no owner line"));
    Decoded out;
    out.account = owned->owner;
    // The base, then one line per appended change. Without a line end after the base, the file is
    // in the earlier form: the base alone, never appended to.
    const QStringView body(owned->body);
    const qsizetype baseEnd = body.indexOf(QLatin1Char('\n'));
    out.appendable = baseEnd >= 0;
    QString why;
    const std::optional<QJsonObject> base = readObject(out.appendable ? body.left(baseEnd) : body, &why);
    if (!base)
        return fail(why);
    try {
        out.nextLocalId = jsonread::reqInt(*base, QLatin1StringView("nextLocalId"));
        for (const QJsonValue &v : jsonread::reqArray(*base, QLatin1StringView("changes")))
            out.changes.append(QueuedChange::fromJson(jsonread::elementObject(v, QLatin1StringView("changes"))));
        // With a base of 40 characters its line end is at index 40 and the first record starts at
        // 41. A body that ends there has no records and the loop does not run.
        qsizetype from = baseEnd + 1;
        while (out.appendable && from < body.size()) {
            const qsizetype end = body.indexOf(QLatin1Char('\n'), from);
            if (end < 0) {
                // Cut off while it was appended: that change never showed. Dropped, and the file is
                // written whole before anything else is appended behind the torn bytes.
                out.appendable = false;
                out.tornTail = true;
                break;
            }
            const std::optional<QJsonObject> record = readObject(body.mid(from, end - from), &why);
            if (!record)
                return fail(QStringLiteral("an appended change: ") + why);
            // The last record's counter wins: a base with -3 followed by a record with -5
            // continues at -5.
            out.nextLocalId = jsonread::reqInt(*record, QLatin1StringView("nextLocalId"));
            out.changes.append(QueuedChange::fromJson(jsonread::reqObject(*record, QLatin1StringView("change"))));
            from = end + 1;
        }
    } catch (const AppError &e) {
        return fail(e.toString());
    }
    // newLocalId counts down from here, so a counter of zero or more would hand out ids in the
    // range of the server's own.
    if (out.nextLocalId >= 0)
        return fail(QStringLiteral("a local id that is not negative"));
    return out;
}

QString Outbox::sentKeyFor(const QString &account) { return QStringLiteral("sent-") + account.left(32); }

// The marker holds the key of the last change with a known outcome and the local and server id
// pairs assigned since the last whole write of the queue. One key is enough because changes leave
// the queue strictly from the front.
QString Outbox::encodeSent(const Sent &sent) {
    JsonWriter w;
    w.beginObject();
    w.key(QLatin1StringView("lastKey"));
    w.value(sent.lastKey);
    w.key(QLatin1StringView("ids"));
    w.beginArray();
    for (const auto &[local, server] : sent.ids) {
        w.beginArray();
        w.value(local);
        w.value(server);
        w.endArray();
    }
    w.endArray();
    w.endObject();
    return sent.account + QLatin1Char('\n') + QString::fromUtf8(w.take());
}

std::optional<Outbox::Sent> Outbox::decodeSent(const QString &text, QString *error) {
    auto fail = [error](const QString &why) -> std::optional<Sent> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString why;
    const std::optional<OwnedObject> owned = readOwnedObject(text, &why);
    if (!owned)
        return fail(why);
    Sent out;
    out.account = owned->owner;
    try {
        const QJsonObject &root = owned->object;
        out.lastKey = jsonread::reqString(root, QLatin1StringView("lastKey"));
        // withoutSent finds its place in the queue by this key, so a marker without one says
        // nothing usable.
        if (out.lastKey.isEmpty())
            return fail(QStringLiteral("no key"));
        for (const QJsonValue &v : jsonread::reqArray(root, QLatin1StringView("ids"))) {
            // A value that is not an array turns into an empty one here and is caught by the size
            // check. A valid pair is negative first, positive second, such as [-2, 57].
            const QJsonArray pair = v.toArray();
            if (pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble() || pair[0].toInteger() >= 0 ||
                pair[1].toInteger() <= 0)
                return fail(QStringLiteral("an id pair that is not a local and a server id"));
            out.ids.append({pair[0].toInteger(), pair[1].toInteger()});
        }
    } catch (const AppError &e) {
        return fail(e.toString());
    }
    return out;
}

// Brings a queue read from disk up to date with the marker. With keys A, B, C on disk and B as the
// last key, A and B are dropped and C stays; a key that is not found drops nothing. The id pairs
// are applied in either case.
QList<QueuedChange> Outbox::withoutSent(QList<QueuedChange> changes, const Sent &sent) {
    const auto last = std::find_if(changes.begin(), changes.end(),
                                   [&](const QueuedChange &c) { return c.key == sent.lastKey; });
    if (last != changes.end())
        changes.erase(changes.begin(), last + 1);
    // Local ids are never given twice, so rewriting ones already rewritten changes nothing.
    for (const auto &[local, server] : sent.ids)
        for (QueuedChange &c : changes)
            c.rewriteId(local, server);
    return changes;
}

bool Outbox::bindAccount(const QString &userName) {
    if (!m_services.userData || !m_services.server || userName.isEmpty())
        return false;
    const QString account = accountKey(m_services.server->baseUrl(), userName);
    // Binding the same account again keeps the queue in memory, which may be ahead of the queue
    // file.
    if (account == m_account)
        return true;
    // The former account is let go before anything is read, so each failure below leaves the
    // outbox unbound and enqueue refuses changes rather than overwriting a file that could not be
    // read.
    unbind();
    const std::optional<QString> text = m_services.userData->getString(storeKeyFor(account));
    Decoded read;
    if (text && !text->isEmpty()) {
        QString why;
        std::optional<Decoded> decoded = decode(*text, &why);
        if (!decoded) {
            // Left as it is: nothing is queued for this account until it can be read.
            console(QStringLiteral("Ignored an outbox that could not be read: ") + why);
            return false;
        }
        if (decoded->account != account) {
            console(QStringLiteral("Ignored an outbox that belongs to another account"));
            return false;
        }
        read = std::move(*decoded);
    }
    const std::optional<QString> sentText = m_services.userData->getString(sentKeyFor(account));
    std::optional<Sent> sent;
    if (sentText && !sentText->isEmpty()) {
        QString why;
        sent = decodeSent(*sentText, &why);
        // Without it, changes already sent would look unsent: nothing is queued until it reads.
        if (!sent) {
            console(QStringLiteral("Ignored an outbox whose sent marker could not be read: ") + why);
            return false;
        }
        if (sent->account != account) {
            console(QStringLiteral("Ignored an outbox whose sent marker belongs to another account"));
            return false;
        }
    }
    // Set only after both the queue and the marker have been read and their owners compared; from
    // here on saving writes to this account's entries.
    m_account = account;
    m_changes = sent ? withoutSent(std::move(read.changes), *sent) : std::move(read.changes);
    m_nextLocalId = read.nextLocalId;
    m_sent = sent.value_or(Sent{});
    m_sentSinceCompaction = 0;
    m_appendable = read.appendable;
    if (read.tornTail)
        console(QStringLiteral("Outbox: dropped a change cut off while it was written"));
    // The marker's work done once, not carried on; a torn tail cut off before anything is
    // appended behind it.
    if (sent || read.tornTail)
        compact();
    publishCount();
    if (!m_changes.isEmpty()) {
        console(QStringLiteral("Outbox: %1 changes wait for the server").arg(m_changes.size()));
        startReplaySoon();
    }
    return true;
}

// Clears memory only; the entries on disk stay for the next bindAccount of the same account. The
// id map goes too, because each account counts its local ids from -1 on its own.
void Outbox::unbind() {
    m_account.clear();
    m_changes.clear();
    m_nextLocalId = -1;
    m_serverIds.clear();
    m_sent = Sent{};
    m_sentSinceCompaction = 0;
    m_appendable = false;
    // The probe goes on while the server is out of reach: the login screen waits for it.
    if (!m_services.sync || !m_services.sync->offline()) {
        m_probe.stop();
        m_probeDelayMs = kFirstProbeMs;
    }
    publishCount();
}

QString Outbox::newKey() const {
    if (!isBound())
        return {};
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Returns the current value and then steps down: -1, -2, -3. The new counter reaches the disk with
// the next record or whole write.
qint64 Outbox::newLocalId() { return m_nextLocalId--; }

// Takes the queue as an argument so that callers can write the planned state first and adopt it in
// memory only when the write succeeded.
bool Outbox::save(const QList<QueuedChange> &changes, qint64 nextLocalId) {
    PreferencesStore *store = m_services.userData;
    if (!store || !isBound())
        return false;
    store->setString(storeKeyFor(m_account), encode(m_account, nextLocalId, changes));
    if (!store->flush()) {
        console(QStringLiteral("Error writing the outbox: the file could not be written"));
        // After a failed write the state of the file is unknown, so the next enqueue has to write
        // it whole instead of adding a line.
        m_appendable = false;
        return false;
    }
    m_appendable = true;
    return true;
}

bool Outbox::compact() {
    // The queue first: a crash between the two leaves a marker naming a key the queue no longer
    // holds, which drops nothing.
    if (!save(m_changes, m_nextLocalId))
        return false;
    clearMarker();
    return true;
}

// Call this only after a whole write of the queue has succeeded: until then the marker is the only
// record on disk of which changes are done and which ids they were given.
void Outbox::clearMarker() {
    m_sentSinceCompaction = 0;
    if (!m_sent.lastKey.isEmpty()) {
        m_services.userData->remove(sentKeyFor(m_account));
        m_sent = Sent{};
    }
}

// Notes on disk that a change is done. The key replaces the former one while the id pairs pile up,
// because older lines in the queue file may still use any of those local ids. The caller must have
// removed the change from m_changes already, since compact writes that list.
void Outbox::recordSent(const QString &key, const QList<std::pair<qint64, qint64>> &assigned) {
    m_sent.account = m_account;
    m_sent.lastKey = key;
    m_sent.ids += assigned;
    // An empty queue is compacted at once, which also removes the marker; otherwise this happens
    // after every kCompactEvery outcomes. If compacting fails, the marker is written below, so the
    // outcome is still noted.
    if (m_changes.isEmpty() || ++m_sentSinceCompaction >= kCompactEvery) {
        if (compact())
            return;
    }
    PreferencesStore *store = m_services.userData;
    store->setString(sentKeyFor(m_account), encodeSent(m_sent));
    if (!store->flush())
        console(QStringLiteral("Error writing the outbox: the sent marker could not be written"));
}

// True means the change is on disk and in the queue. On false neither the queue in memory nor the
// marker has changed, and the caller still has the change to deal with.
bool Outbox::enqueue(QueuedChange change) {
    if (!isBound())
        return false;
    if (change.key.isEmpty())
        change.key = newKey();
    // On disk before anything shows it: one line appended (the file, and the marker, stay as they
    // are), or, when the file cannot take a line, the whole queue written.
    if (m_appendable && m_services.userData->append(storeKeyFor(m_account), encodeAppended(m_nextLocalId, change))) {
        m_changes.append(std::move(change));
    } else {
        m_appendable = false; // a failed append may have left a torn tail: only a whole write now
        QList<QueuedChange> next = m_changes;
        next.append(std::move(change));
        if (!save(next, m_nextLocalId))
            return false;
        m_changes = std::move(next);
        // That write held every outcome the marker did.
        clearMarker();
    }
    // The change has been moved into the queue by now, so its label is read from there.
    console(QStringLiteral("Queued for the server: ") + m_changes.last().label);
    publishCount();
    if (m_services.sync && !m_services.sync->offline())
        startReplaySoon(); // queued behind others while the server answers: send it now
    else
        scheduleProbe();
    return true;
}

// Lays the waiting changes over fetched data in queue order, so that an edit finds what an earlier
// queued creation added.
void Outbox::applyTo(MyDataResponse &bundle) const {
    for (const QueuedChange &c : m_changes)
        c.applyTo(bundle);
}

void Outbox::publishCount() {
    if (m_services.sync)
        m_services.sync->setPendingCount(int(m_changes.size()));
    emit changesChanged();
}

// Takes the result of a request. An answer ends probing and resets the delay to its first value,
// so the next outage starts with short waits again; a failure arms the probe.
void Outbox::reportOutcome(bool reached) {
    if (m_services.sync)
        m_services.sync->setOffline(!reached);
    if (reached) {
        m_probe.stop();
        m_probeDelayMs = kFirstProbeMs;
        if (!m_changes.isEmpty())
            startReplaySoon();
    } else {
        scheduleProbe();
    }
}

void Outbox::scheduleProbe() {
    // A running timer is left alone: several failures in a row would otherwise keep pushing the
    // attempt back and double the delay each time.
    if (m_probe.isActive())
        return;
    m_probe.start(m_probeDelayMs);
    // The doubled delay applies to the next round. Starting from 2000 ms, the waits would be 2000,
    // 4000, 8000 and so on, up to kLongestProbeMs.
    m_probeDelayMs = std::min(m_probeDelayMs * 2, kLongestProbeMs);
}

// Skips the remaining wait but leaves the delay as it has grown; only an answer, or unbinding
// while online, resets it.
void Outbox::retryNow() {
    m_probe.stop();
    probe();
}

void Outbox::probe() {
    if (m_replaying)
        return;
    const AuthController *auth = m_peers.auth;
    const bool loggedIn = auth && auth->isLoggedIn();
    if (loggedIn && !m_changes.isEmpty())
        startDetached(replay()); // the first change is the probe
    else if (m_services.sync && m_services.sync->offline())
        startDetached(probeQuietly()); // also without a session: login waits for the server
}

QCoro::Task<> Outbox::probeQuietly() {
    try {
        // Any answer tells the outcome handler that the server is back.
        co_await m_services.server->request("GET", QStringLiteral("/healthz"), std::nullopt, QString());
    } catch (const AppError &) {
    }
}

// Several requests before the event loop runs lead to a single replay. The timer is tied to this
// object, so nothing runs once the outbox is gone.
void Outbox::startReplaySoon() {
    // From the event loop: the outcome that asks for it is reported inside a request's coroutine.
    if (m_replayWanted)
        return;
    m_replayWanted = true;
    QTimer::singleShot(0, this, [this] {
        m_replayWanted = false;
        startDetached(replay());
    });
}

// Only reports the refusal, with the time the change was queued; taking it out of the queue is
// left to replay.
void Outbox::refuse(const QueuedChange &change, int status) {
    console(QStringLiteral("The server refused a queued change (%1): ").arg(status) + change.label);
    if (m_services.sync)
        m_services.sync->addRefused(RefusedChange{std::nullopt, change.label, refusedReason(status), change.time});
}

// Sends the queue from the front, one request at a time, because later changes may refer to ids
// that earlier ones create. The loop ends when the queue is empty, the server is out of reach, the
// session or account has changed, or a server error is to be tried again later.
QCoro::Task<> Outbox::replay() {
    AuthController *auth = m_peers.auth;
    // m_replaying keeps two runs from sending the same first change, since this coroutine is
    // suspended while it waits and other callers can start replay meanwhile.
    if (m_replaying || !isBound() || m_changes.isEmpty() || !auth || !auth->isLoggedIn())
        co_return;
    m_replaying = true;
    const QPointer<Outbox> self(this);
    const QString account = m_account;
    const SessionTicket ticket(auth);
    TaskServerClient *server = m_services.server;
    bool sentAny = false;
    while (!m_changes.isEmpty()) {
        // A copy, not a reference: during the wait below enqueue may grow the list and unbind may
        // clear it.
        const QueuedChange change = m_changes.first();
        const QueuedChange::Request request = change.request();
        std::optional<HttpAnswer> answer;
        try {
            // The key is stored with the change, so a repeated attempt, even after a restart,
            // carries the same key as the first.
            answer = co_await server->request(request.method, request.path, request.body, change.key);
        } catch (const AppError &error) {
            console(QStringLiteral("Outbox: the server could not be reached: ") + error.toString());
        }
        // Nothing of this object may be touched before this check, as it can be destroyed while
        // the request is under way.
        if (!self)
            co_return;
        // A session that ended meanwhile keeps its changes on disk for its account.
        if (!ticket.current() || m_account != account || m_changes.isEmpty() || m_changes.first().key != change.key)
            break;
        // A 401 concerns the session and not the change, so the change is neither dropped nor
        // reported as refused.
        if (!answer || TaskServerClient::isUnreachableStatus(answer->status) || answer->status == 401)
            break; // kept in order; the probe tries again
        QList<std::pair<qint64, qint64>> assigned;
        const int status = answer->status;
        if (status >= 200 && status < 300) {
            if (change.kind == Kind::CreateTodos) {
                try {
                    const QList<Todo> created = jsonread::recordList<Todo>(
                        jsonread::decodeArray(answer->text().toUtf8()), QLatin1StringView("items"));
                    for (qsizetype i = 0; i < created.size() && i < change.todos.size(); ++i)
                        if (change.todos[i].id && created[i].id)
                            assigned.append({*change.todos[i].id, *created[i].id});
                } catch (const AppError &error) {
                    // Stored all the same: it is not sent again; the next fetch shows it.
                    console(QStringLiteral("Outbox: unreadable answer to a queued creation: ") + error.toString());
                }
            }
            if (change.kind == Kind::AddTemplate && change.tmpl.id && isLocalId(*change.tmpl.id)) {
                try {
                    const TodoTemplate made = TodoTemplate::fromJson(jsonread::decodeObject(answer->text().toUtf8()));
                    if (made.id && *made.id > 0)
                        assigned.append({*change.tmpl.id, *made.id});
                } catch (const AppError &error) {
                    console(QStringLiteral("Outbox: unreadable answer to a queued template: ") + error.toString());
                }
            }
        } else if (status == 404 && (change.kind == Kind::DeleteTodo || change.kind == Kind::DeleteTemplate)) {
            // Gone already, as the change wanted.
        } else if (status >= 500) {
            // Server errors other than the unreachable statuses are counted on a copy, which is
            // saved before it replaces the first entry, so the count survives a restart. Below the
            // limit the change stays first and holds back those behind it; at the limit it is
            // refused so that the others can go on.
            QueuedChange counted = change;
            if (++counted.serverErrors < kServerErrorLimit) {
                QList<QueuedChange> kept = m_changes;
                kept.first() = counted;
                if (save(kept, m_nextLocalId)) {
                    m_changes = std::move(kept);
                    clearMarker();
                }
                console(QStringLiteral("Outbox: the server failed on a queued change (%1)").arg(status));
                scheduleProbe();
                break;
            }
            refuse(change, status);
        } else {
            refuse(change, status);
        }
        // The outcome is known: the change is never sent again (the marker says so on disk).
        m_changes.removeFirst();
        for (const auto &[local, serverId] : assigned) {
            m_serverIds.insert(local, serverId);
            for (QueuedChange &c : m_changes)
                c.rewriteId(local, serverId);
        }
        recordSent(change.key, assigned);
        sentAny = true;
        publishCount();
        // Listeners hear of new ids only after the queue, the id map and the disk have been
        // brought up to date.
        for (const auto &[local, serverId] : assigned)
            emit idAssigned(local, serverId);
    }
    m_replaying = false;
    // If the account changed during the run, the count and the closing steps below belong to
    // another queue and are skipped.
    if (!self || m_account != account)
        co_return;
    publishCount();
    // sentAny also covers refused changes and deletes of things already gone, since those left the
    // queue too. The fetch waits for an empty queue, so the server's data then includes each
    // accepted change.
    if (m_changes.isEmpty() && sentAny && ticket.current()) {
        console(QStringLiteral("Outbox: every queued change has been sent"));
        if (m_services.sync)
            emit m_services.sync->allSent();
        // What the server made of it all, ids and balance included.
        if (TodoController *todos = m_peers.todos)
            startDetached(todos->fetchAllTodos());
    }
}

} // namespace quillmere
