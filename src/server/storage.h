#pragma once

#include "models/my_data_response.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

#include <utility>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillmere::server {

// A failure of the database itself (connection lost, disk full, constraint we did not expect).
// Handlers answer it with 500; the message never carries request data.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No database connection became free in time: the server is overloaded, not broken.
class StorageBusy : public StorageError {
public:
    using StorageError::StorageError;
};

// The database cannot be reached (no writable server answers, as during a failover), or the
// connection broke after COMMIT was sent so that the write may or may not have happened. Answered
// 503 with Retry-After, never 200 or a retry here: the client's idempotency key makes its own
// retry safe.
class StorageUnavailable : public StorageError {
public:
    using StorageError::StorageError;
};

// A write would take the account past one of its size limits; nothing was changed.
class AccountFull : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The account whose request this thread is handling (0: none), for the storage's own
// bookkeeping: SQLite's writers of different accounts take turns by it.
class HandlingAccount {
public:
    explicit HandlingAccount(qint64 userId) : m_previous(std::exchange(s_current, userId)) {}
    ~HandlingAccount() { s_current = m_previous; }
    HandlingAccount(const HandlingAccount &) = delete;
    HandlingAccount &operator=(const HandlingAccount &) = delete;
    static qint64 current() { return s_current; }

private:
    qint64 m_previous;
    static inline thread_local qint64 s_current = 0;
};

// What one account may hold. A bundle is one answer held in memory while it is rendered and
// sent, so its size is bounded where the data comes in.
namespace limits {
inline constexpr qint64 kTasks = 10'000;          // tasks, open and completed
inline constexpr qint64 kTemplates = 1'000;
inline constexpr qint64 kRewardItems = 1'000;
inline constexpr int kStepsPerTask = 100;         // steps at every depth together
inline constexpr int kStepDepth = 8;
inline constexpr int kTextBytes = 4096;           // any one text, UTF-8
inline constexpr int kListEntries = 100;          // template steps, pool rewards, tips
// The account's stored data with a fixed allowance per record for the JSON around it: about
// the size of its largest bundle or task history.
inline constexpr qint64 kAccountBytes = 32LL * 1024 * 1024;
inline constexpr qint64 kRecordOverheadBytes = 256;
} // namespace limits

struct Credentials {
    qint64 userId = 0;
    QString passwordHash;
};

struct TokenInfo {
    qint64 userId = 0;
    qint64 expiresAtMs = 0;
    qint64 dataVersion = 0; // the account's, read with the token (saves the bundle a query)
};

// The upper bound of a balance; adds that would pass it are refused.
inline constexpr qint64 kMaxBalance = 1'000'000'000'000LL;

// Writes sent with an Idempotency-Key: the answer is remembered with the key so that a retry
// whose first answer was lost gets that answer again instead of a second write.
namespace idempotency {
inline constexpr qint64 kLifetimeMs = 24LL * 3600 * 1000;
// Keys kept per account; on reaching it the oldest go, down to kKeysAfterTrim (in one go, so
// that the trimming is rare). A client retries a write soon after its answer was lost, long
// before hundreds of later writes.
inline constexpr int kKeysPerAccount = 1000;
inline constexpr int kKeysAfterTrim = 900;
inline constexpr int kMaxKeyBytes = 255;
} // namespace idempotency

// An answer as it is remembered for a key.
struct StoredAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
};

struct KeyedWrite {
    enum class Outcome {
        Ran,       // the write ran now; its answer was stored with the key
        NotStored, // the write ran but its answer is not to be remembered; everything rolled back
        Replayed,  // the key was known: `answer` is the one given the first time
        Mismatch,  // the key was known for another request
    };
    Outcome outcome = Outcome::Ran;
    StoredAnswer answer; // for Replayed
};

// Everything the server keeps, one account at a time. Every call is one transaction; every id is
// looked up inside the given user's account, so another user's id behaves like a missing one
// (the call reports "not found" and changes nothing). Implementations are safe to call from
// many threads at once.
class Storage {
public:
    virtual ~Storage() = default;

    // --- accounts and sessions
    // nullopt when the name is taken.
    virtual std::optional<qint64> createUser(const QString &name, const QString &passwordHash,
                                             const DateTime &now) = 0;
    virtual std::optional<Credentials> credentials(const QString &name) = 0;
    virtual void storeToken(const QByteArray &tokenHash, qint64 userId, qint64 expiresAtMs) = 0;
    // Unexpired tokens of existing users only; read from the database on every call, so a
    // deleted token or user is refused at once.
    virtual std::optional<TokenInfo> token(const QByteArray &tokenHash, qint64 nowMs) = 0;
    // The same as token(), but only when it can be answered at once without waiting for anything
    // (a free connection to a local database): the outer nullopt means "not now". For the event
    // loop, which must never wait.
    virtual std::optional<std::optional<TokenInfo>> tokenIfQuick(const QByteArray &, qint64) { return std::nullopt; }
    // false when there was no such token.
    virtual bool deleteToken(const QByteArray &tokenHash) = 0;
    virtual std::optional<User> user(qint64 userId) = 0;
    virtual std::optional<User> setDescription(qint64 userId, const QString &description) = 0;
    virtual QList<Tip> setTips(qint64 userId, const QList<Tip> &tips) = 0;

    // --- the account bundle
    // Rises with every change to the user's account; lets callers reuse a rendered bundle.
    virtual qint64 dataVersion(qint64 userId) = 0;
    // The bundle without its "time", and the data version it was read at.
    virtual std::pair<MyDataResponse, qint64> bundle(qint64 userId, QDate day) = 0;

    // --- tasks
    virtual QList<Todo> completedTodos(qint64 userId) = 0;
    // All or none; id, owner and createTime are set here.
    virtual QList<Todo> createTodos(qint64 userId, QList<Todo> todos, const DateTime &now) = 0;
    // Keeps the stored id, owner and createTime.
    virtual bool updateTodo(qint64 userId, qint64 todoId, const Todo &todo) = 0;
    virtual bool deleteTodo(qint64 userId, qint64 todoId) = 0;
    // todoId −1 clears the focus.
    virtual bool setFocus(qint64 userId, qint64 todoId, const DateTime &now) = 0;
    // All or none: false (and nothing changed) when any id is not the user's.
    virtual bool updateIndices(qint64 userId, const QList<QPair<qint64, qint64>> &indices) = 0;

    // --- points
    // nullopt when the result would pass kMaxBalance.
    virtual std::optional<qint64> addPoints(qint64 userId, qint64 amount) = 0;
    // nullopt when the balance is too small; never goes below zero.
    virtual std::optional<qint64> deductPoints(qint64 userId, qint64 amount) = 0;

    // --- rewards
    virtual RewardItem createRewardItem(qint64 userId, const RewardItem &item) = 0;
    virtual bool deleteRewardItem(qint64 userId, qint64 itemId) = 0;
    virtual RewardPool setRewardPool(qint64 userId, const QStringList &rewards) = 0;

    // --- templates
    virtual QList<TodoTemplate> templates(qint64 userId) = 0;
    // index = highest + 1.
    virtual TodoTemplate createTemplate(qint64 userId, const TodoTemplate &tpl) = 0;
    // Keeps the stored index.
    virtual bool updateTemplate(qint64 userId, qint64 templateId, const TodoTemplate &tpl) = 0;
    virtual bool deleteTemplate(qint64 userId, qint64 templateId) = 0;
    // All or none: each listed template's index becomes its position.
    virtual bool reorderTemplates(qint64 userId, const QList<qint64> &ids) = 0;

    // --- idempotency keys
    // One transaction around `write` (which calls the methods above; they join it) and the
    // remembered answer, so a write is never applied without its key being stored. A key the
    // account used within kLifetimeMs with the same fingerprint replays its answer without
    // running `write`; with another fingerprint it is a mismatch. `write` returns the answer to
    // store, or nullopt for one that must not be remembered (then nothing it did is kept).
    // A second request with a key whose first is still running waits for it, then replays.
    virtual KeyedWrite keyedWrite(qint64 userId, const QByteArray &key, const QByteArray &fingerprint,
                                  qint64 nowMs, const std::function<std::optional<StoredAnswer>()> &write) = 0;
};

// "sqlite:PATH" or "postgresql://USER[:PASSWORD]@HOST[:PORT]/DB". Opens the database and brings
// its schema up to date; throws StorageError on failure.
// With SQLite, `fullSync` makes every commit wait for the disk (safe against power loss);
// without it a commit survives the process being killed but not the machine losing power.
// `poolSize` bounds the connections this process opens.
std::unique_ptr<Storage> openStorage(const QString &url, bool fullSync = true, int poolSize = 10);

// A server stamp: the current UTC wall-clock time, written without a zone.
DateTime serverNow();

} // namespace quillmere::server
