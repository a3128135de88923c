#pragma once

#include "storage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quillmere::server {

// Storage over QtSql. SQLite and PostgreSQL share the schema and every statement but a few
// (transaction start, key columns, schema version bookkeeping). Connections come from a bounded
// pool: a request waits for a free one rather than failing, a connection that fails is closed and
// a new one opened in its place, and each keeps its prepared statements.
class SqlStorage final : public Storage {
public:
    enum class Dialect { Sqlite, Postgres };

    struct Config {
        Dialect dialect = Dialect::Sqlite;
        QString path;     // SQLite file
        QString host;     // PostgreSQL; several, comma-separated, for libpq to try in turn
        int port = 5432;  // -1: one port per host, in `options`
        QString user;
        QString password;
        QString database;
        QString options;  // QPSQL connect options, e.g. "sslmode='require';target_session_attrs='read-write'"
        bool fullSync = true; // SQLite: PRAGMA synchronous FULL rather than NORMAL
        int poolSize = 10;    // connections this process opens at most
        int waitMs = 30'000;  // how long a request waits for a free connection
    };

    static std::unique_ptr<SqlStorage> open(const QString &url, bool fullSync = true, int poolSize = 10);
    static Config parseUrl(const QString &url); // throws StorageError

    explicit SqlStorage(Config config);
    ~SqlStorage() override;

    std::optional<qint64> createUser(const QString &name, const QString &passwordHash,
                                     const DateTime &now) override;
    std::optional<Credentials> credentials(const QString &name) override;
    void storeToken(const QByteArray &tokenHash, qint64 userId, qint64 expiresAtMs) override;
    std::optional<TokenInfo> token(const QByteArray &tokenHash, qint64 nowMs) override;
    std::optional<std::optional<TokenInfo>> tokenIfQuick(const QByteArray &tokenHash, qint64 nowMs) override;
    bool deleteToken(const QByteArray &tokenHash) override;
    std::optional<User> user(qint64 userId) override;
    std::optional<User> setDescription(qint64 userId, const QString &description) override;
    QList<Tip> setTips(qint64 userId, const QList<Tip> &tips) override;

    qint64 dataVersion(qint64 userId) override;
    std::pair<MyDataResponse, qint64> bundle(qint64 userId, QDate day) override;

    QList<Todo> completedTodos(qint64 userId) override;
    QList<Todo> createTodos(qint64 userId, QList<Todo> todos, const DateTime &now) override;
    bool updateTodo(qint64 userId, qint64 todoId, const Todo &todo) override;
    bool deleteTodo(qint64 userId, qint64 todoId) override;
    bool setFocus(qint64 userId, qint64 todoId, const DateTime &now) override;
    bool updateIndices(qint64 userId, const QList<QPair<qint64, qint64>> &indices) override;

    std::optional<qint64> addPoints(qint64 userId, qint64 amount) override;
    std::optional<qint64> deductPoints(qint64 userId, qint64 amount) override;

    RewardItem createRewardItem(qint64 userId, const RewardItem &item) override;
    bool deleteRewardItem(qint64 userId, qint64 itemId) override;
    RewardPool setRewardPool(qint64 userId, const QStringList &rewards) override;

    QList<TodoTemplate> templates(qint64 userId) override;
    TodoTemplate createTemplate(qint64 userId, const TodoTemplate &tpl) override;
    bool updateTemplate(qint64 userId, qint64 templateId, const TodoTemplate &tpl) override;
    bool deleteTemplate(qint64 userId, qint64 templateId) override;
    bool reorderTemplates(qint64 userId, const QList<qint64> &ids) override;

    KeyedWrite keyedWrite(qint64 userId, const QByteArray &key, const QByteArray &fingerprint, qint64 nowMs,
                          const std::function<std::optional<StoredAnswer>()> &write) override;

    // One thread's connection and its statements.
    struct Connection {
        QString name;
        QSqlDatabase db;
        std::unordered_map<const char *, QSqlQuery> statements;
        QString failedState; // SQLSTATE of the last statement that failed on it

        // Throws StorageError for a failed statement, noting its SQLSTATE.
        [[noreturn]] void failed(const QString &what, const QSqlError &error);
        // A cached prepared statement; throws StorageError when it does not prepare.
        QSqlQuery &prepared(const char *sql);
        // Runs a statement that takes no parameters (transaction control, pragmas).
        void run(const QString &sql);
    };

    // Connections open now (idle or lent out); for tests and diagnostics.
    int openConnections();

private:
    // A connection lent to one caller; goes back to the pool when dropped, or is closed when the
    // caller saw it fail.
    class Lease {
    public:
        Lease(SqlStorage &storage, std::unique_ptr<Connection> c) : m_storage(&storage), m_c(std::move(c)) {}
        Lease(Lease &&other) noexcept = default;
        Lease &operator=(Lease &&other) noexcept = default;
        ~Lease();
        Connection &operator*() { return *m_c; }
        Connection *operator->() { return m_c.get(); }
        void discard(); // closes it; the pool opens another when needed

    private:
        SqlStorage *m_storage;
        std::unique_ptr<Connection> m_c;
    };

    // Whether the database server went away under this connection (not a refused statement).
    bool lost(Connection &c) const;
    // Closes a connection found lost, and the idle ones with it.
    void connectionLost(Lease &lease);
    Lease acquire();
    std::optional<Lease> tryAcquire(); // an idle connection, or none without waiting
    std::unique_ptr<Connection> openConnection();
    // openConnection() for a slot already counted as open; the slot is given back if it fails.
    std::unique_ptr<Connection> openInReservedSlot();
    // Closes a connection and forgets its name; the pool's count is the caller's.
    static void dispose(std::unique_ptr<Connection> c);
    void closeConnection(std::unique_ptr<Connection> c);
    void release(std::unique_ptr<Connection> c);
    // Runs a read that takes no transaction, again on a fresh connection if the first one failed
    // (a restarted database server breaks every pooled connection at once).
    template <typename F>
    auto read(F &&body);
    void migrate();
    void checkAccountSize(Connection &c, qint64 userId);

    enum class Tx { Read, Write };
    template <typename F>
    auto transaction(Tx kind, F &&body);

    Config m_config;
    const quint64 m_serial;
    std::atomic<quint64> m_nextConnection{1};
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Connection>> m_idle;
    int m_open = 0; // idle + lent out
    std::atomic<qint64> m_lastLossReport{0};
    // SQLite takes one writer at a time; queueing writers here is fairer and quicker than
    // letting them poll the database lock with SQLite's busy handler. The lock is handed over
    // rather than released, and to a waiter of another account than the one that just wrote
    // when there is one, so one account's stream of writes cannot keep others waiting for more
    // than one of its transactions.
    class WriterTurns {
    public:
        void lock(qint64 account);
        void unlock();

    private:
        struct Waiter {
            qint64 account;
            bool granted = false;
        };
        std::mutex m_mutex;
        std::condition_variable m_granted;
        std::deque<Waiter *> m_waiting;
        bool m_held = false;
        qint64 m_lastAccount = 0;
    };
    WriterTurns m_writers;
};

} // namespace quillmere::server
