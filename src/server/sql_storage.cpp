#include "sql_storage.h"

#include "models/json_read.h"
#include "support/app_error.h"
#include "support/json_writer.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <type_traits>

namespace quillmere::server {

using L = QLatin1StringView;

namespace {

std::atomic<quint64> g_nextSerial{1};

// Thrown inside a transaction to roll it back when an id is not the caller's.
struct NotFound {};

// The transaction of a keyed write on this thread, which the storage calls inside it join.
struct Ambient {
    const void *storage = nullptr;
    SqlStorage::Connection *connection = nullptr;
};
thread_local Ambient t_ambient;

constexpr int kSchemaVersion = 2;

// Each migration brings the schema from version i to i + 1. %ID% is the dialect's key column.
const char *const kMigrations[][10] = {
    {
        "CREATE TABLE users (id %ID%, name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,"
        " user_description TEXT, create_time TEXT NOT NULL,"
        " focus_item_id BIGINT NOT NULL DEFAULT -1, last_focus_time TEXT NOT NULL,"
        " points BIGINT NOT NULL DEFAULT 0 CHECK (points >= 0),"
        " tips TEXT NOT NULL DEFAULT '[]', data_version BIGINT NOT NULL DEFAULT 0)",
        "CREATE TABLE tokens (token_hash TEXT PRIMARY KEY,"
        " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " expires_at BIGINT NOT NULL)",
        "CREATE INDEX tokens_expiry ON tokens (expires_at)",
        "CREATE TABLE todos (id %ID%, owner BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " name TEXT, content TEXT, level BIGINT, subtasks TEXT, create_time TEXT,"
        " complete_time TEXT, complete_day TEXT, status BIGINT, idx BIGINT, color TEXT,"
        " start_time TEXT)",
        "CREATE INDEX todos_owner_day ON todos (owner, complete_day)",
        "CREATE TABLE templates (id %ID%,"
        " owner BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " name TEXT, content TEXT, subtasks TEXT NOT NULL, color TEXT, idx BIGINT NOT NULL)",
        "CREATE INDEX templates_owner ON templates (owner, idx)",
        "CREATE TABLE reward_items (id %ID%,"
        " owner BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE, name TEXT, level BIGINT)",
        "CREATE INDEX reward_items_owner ON reward_items (owner)",
        "CREATE TABLE reward_pools (id %ID%,"
        " owner BIGINT NOT NULL UNIQUE REFERENCES users(id) ON DELETE CASCADE,"
        " rewards TEXT NOT NULL)",
    },
    {
        // Answers remembered for Idempotency-Key; status 0 only while the first request runs
        // (inside its transaction, so no other request ever sees it).
        "CREATE TABLE idempotency_keys (id %ID%,"
        " user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
        " idem_key TEXT NOT NULL, fingerprint TEXT NOT NULL, created_at BIGINT NOT NULL,"
        " status INTEGER NOT NULL, content_type TEXT NOT NULL, body TEXT NOT NULL,"
        " UNIQUE (user_id, idem_key))",
        "CREATE INDEX idempotency_keys_user ON idempotency_keys (user_id, created_at)",
        "CREATE INDEX idempotency_keys_created ON idempotency_keys (created_at)",
        // At least the account's number of keys (sweeps of all accounts do not lower it): the
        // cap is enforced without counting the keys on every write.
        "ALTER TABLE users ADD COLUMN idempotency_key_count BIGINT NOT NULL DEFAULT 0",
    },
};
static_assert(std::size(kMigrations) == kSchemaVersion);

[[noreturn]] void fail(const QString &what, const QSqlError &error) {
    throw StorageError((what + QStringLiteral(": ") + error.text()).toStdString());
}

QVariant nullText() { return QVariant(QMetaType(QMetaType::QString)); }
QVariant nullInt() { return QVariant(QMetaType(QMetaType::LongLong)); }
QVariant var(const std::optional<QString> &s) { return s ? QVariant(*s) : nullText(); }
QVariant var(const std::optional<qint64> &i) { return i ? QVariant(qlonglong(*i)) : nullInt(); }
QVariant var(const std::optional<DateTime> &d) { return d ? QVariant(d->toIso()) : nullText(); }
QVariant var(qint64 i) { return QVariant(qlonglong(i)); }
QVariant var(const QString &s) { return QVariant(s); }

std::optional<QString> optText(const QSqlQuery &q, int i) {
    if (q.isNull(i))
        return std::nullopt;
    return q.value(i).toString();
}
std::optional<qint64> optInt(const QSqlQuery &q, int i) {
    if (q.isNull(i))
        return std::nullopt;
    return q.value(i).toLongLong();
}
std::optional<DateTime> optTime(const QSqlQuery &q, int i) {
    if (q.isNull(i))
        return std::nullopt;
    return DateTime::parse(q.value(i).toString());
}

QSqlQuery &exec(SqlStorage::Connection &c, const char *sql, std::initializer_list<QVariant> args) {
    QSqlQuery &q = c.prepared(sql);
    int i = 0;
    for (const QVariant &a : args)
        q.bindValue(i++, a);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        q.finish();
        c.failed(QStringLiteral("statement failed"), error);
    }
    return q;
}

// Runs a statement and returns its single integer result, if it gave a row.
std::optional<qint64> scalar(SqlStorage::Connection &c, const char *sql,
                             std::initializer_list<QVariant> args) {
    QSqlQuery &q = exec(c, sql, args);
    std::optional<qint64> out;
    if (q.next())
        out = q.value(0).toLongLong();
    q.finish();
    return out;
}

// Runs a write and returns how many rows it changed.
int changed(SqlStorage::Connection &c, const char *sql, std::initializer_list<QVariant> args) {
    QSqlQuery &q = exec(c, sql, args);
    const int n = q.numRowsAffected();
    q.finish();
    return n;
}

QString dayText(QDate day) { return day.toString(Qt::ISODate); }

QString subtasksJson(const std::optional<QList<Subtask>> &subtasks) {
    JsonWriter w;
    writeSubtaskList(w, subtasks);
    return QString::fromUtf8(w.text());
}

QString stringListJson(const QStringList &list) {
    JsonWriter w;
    w.beginArray();
    for (const QString &s : list)
        w.value(s);
    w.endArray();
    return QString::fromUtf8(w.text());
}

QString tipsJson(const QList<Tip> &tips) {
    JsonWriter w;
    w.beginArray();
    for (const Tip &t : tips)
        t.writeJson(w);
    w.endArray();
    return QString::fromUtf8(w.text());
}

QStringList readStringList(const QString &json, L key) {
    return jsonread::stringList(jsonread::decodeArray(json.toUtf8()), key);
}

#define TODO_COLUMNS \
    "id, owner, name, content, level, subtasks, create_time, complete_time, status, idx, color, start_time"

Todo readTodo(const QSqlQuery &q) {
    Todo t;
    t.id = optInt(q, 0);
    t.owner = optInt(q, 1);
    t.name = optText(q, 2);
    t.content = optText(q, 3);
    t.level = optInt(q, 4);
    if (!q.isNull(5)) {
        const QJsonArray a = jsonread::decodeArray(q.value(5).toString().toUtf8());
        t.subtasks = jsonread::recordList<Subtask>(a, L("subtasks"));
    }
    t.createTime = optTime(q, 6);
    t.completeTime = optTime(q, 7);
    t.status = optInt(q, 8);
    t.index = optInt(q, 9);
    t.color = optText(q, 10);
    t.startTime = optTime(q, 11);
    return t;
}

QList<Todo> readTodos(QSqlQuery &q) {
    QList<Todo> out;
    while (q.next())
        out.append(readTodo(q));
    q.finish();
    return out;
}

// The day a completion falls on, as the client wrote it.
QVariant completeDay(const std::optional<DateTime> &completeTime) {
    return completeTime ? QVariant(dayText(completeTime->date())) : nullText();
}

#define USER_COLUMNS \
    "id, name, user_description, create_time, focus_item_id, last_focus_time, points, tips, data_version"

User readUser(const QSqlQuery &q) {
    User u;
    u.id = q.value(0).toLongLong();
    u.name = q.value(1).toString();
    u.userDescription = optText(q, 2);
    u.createTime = DateTime::parse(q.value(3).toString());
    u.focusItemId = q.value(4).toLongLong();
    u.lastFocusTime = DateTime::parse(q.value(5).toString());
    u.points = q.value(6).toLongLong();
    u.tips = jsonread::recordList<Tip>(jsonread::decodeArray(q.value(7).toString().toUtf8()), L("tips"));
    return u;
}

// The account's templates in their order (the bundle and the template list share it).
QList<TodoTemplate> selectTemplates(SqlStorage::Connection &c, qint64 userId) {
    QList<TodoTemplate> out;
    QSqlQuery &q = exec(c,
                        "SELECT id, name, content, subtasks, color, idx FROM templates"
                        " WHERE owner = ? ORDER BY idx, id",
                        {var(userId)});
    while (q.next()) {
        TodoTemplate t;
        t.id = optInt(q, 0);
        t.name = optText(q, 1);
        t.content = optText(q, 2);
        t.subtasks = readStringList(q.value(3).toString(), L("subtasks"));
        t.color = optText(q, 4);
        t.index = optInt(q, 5);
        out.append(t);
    }
    q.finish();
    return out;
}

std::optional<User> selectUser(SqlStorage::Connection &c, qint64 userId, qint64 *version = nullptr) {
    QSqlQuery &q = exec(c, "SELECT " USER_COLUMNS " FROM users WHERE id = ?", {var(userId)});
    std::optional<User> out;
    if (q.next()) {
        out = readUser(q);
        if (version)
            *version = q.value(8).toLongLong();
    }
    q.finish();
    return out;
}

// The first statement of every write: it marks the account changed and, on PostgreSQL, takes
// the user's row lock, so writes to one account run one after another on both databases.
void touch(SqlStorage::Connection &c, qint64 userId) {
    if (changed(c, "UPDATE users SET data_version = data_version + 1 WHERE id = ?", {var(userId)}) != 1)
        throw NotFound{};
}

// Counts and sizes of everything an account holds; over a limit throws AccountFull, which rolls
// the write back. Runs inside the write, after the change, so concurrent writes cannot each
// pass alone and together exceed it.
// BYTES(x) is the dialect's byte length of a text; NULL counts as nothing. Parameters in
// order: owner three times, then (overhead, owner) four times, then the user.
const char *const kSizeTemplate =
    "SELECT (SELECT COUNT(*) FROM todos WHERE owner = ?),"
    " (SELECT COUNT(*) FROM templates WHERE owner = ?),"
    " (SELECT COUNT(*) FROM reward_items WHERE owner = ?),"
    " (SELECT COALESCE(SUM(BYTES(name) + BYTES(content) + BYTES(subtasks) + BYTES(color) + ?), 0)"
    "   FROM todos WHERE owner = ?)"
    " + (SELECT COALESCE(SUM(BYTES(name) + BYTES(content) + BYTES(subtasks) + BYTES(color) + ?), 0)"
    "   FROM templates WHERE owner = ?)"
    " + (SELECT COALESCE(SUM(BYTES(name) + ?), 0) FROM reward_items WHERE owner = ?)"
    " + (SELECT COALESCE(SUM(BYTES(rewards) + ?), 0) FROM reward_pools WHERE owner = ?)"
    " + (SELECT BYTES(tips) + BYTES(user_description) FROM users WHERE id = ?)";

const char *sizeStatement(bool sqlite) {
    static const std::string forSqlite = QString::fromLatin1(kSizeTemplate)
                                             .replace(QRegularExpression(QStringLiteral("BYTES\\((\\w+)\\)")),
                                                      QStringLiteral("COALESCE(LENGTH(CAST(\\1 AS BLOB)), 0)"))
                                             .toStdString();
    static const std::string forPostgres = QString::fromLatin1(kSizeTemplate)
                                               .replace(QRegularExpression(QStringLiteral("BYTES\\((\\w+)\\)")),
                                                        QStringLiteral("COALESCE(OCTET_LENGTH(\\1), 0)"))
                                               .toStdString();
    return sqlite ? forSqlite.c_str() : forPostgres.c_str();
}

} // namespace

void SqlStorage::checkAccountSize(Connection &c, qint64 userId) {
    const QVariant owner = var(userId);
    const QVariant overhead = var(limits::kRecordOverheadBytes);
    QSqlQuery &q = exec(c, sizeStatement(m_config.dialect == Dialect::Sqlite),
                        {owner, owner, owner, overhead, owner, overhead, owner, overhead, owner, overhead, owner, owner});
    if (!q.next()) {
        q.finish();
        throw NotFound{};
    }
    const qint64 tasks = q.value(0).toLongLong();
    const qint64 templates = q.value(1).toLongLong();
    const qint64 rewardItems = q.value(2).toLongLong();
    const qint64 bytes = q.value(3).toLongLong();
    q.finish();
    if (tasks > limits::kTasks)
        throw AccountFull("an account holds at most 10000 tasks");
    if (templates > limits::kTemplates)
        throw AccountFull("an account holds at most 1000 templates");
    if (rewardItems > limits::kRewardItems)
        throw AccountFull("an account holds at most 1000 rewards");
    if (bytes > limits::kAccountBytes)
        throw AccountFull("an account holds at most 32 MiB of data");
}

// ---------------------------------------------------------------- connections

QSqlQuery &SqlStorage::Connection::prepared(const char *sql) {
    auto it = statements.find(sql);
    if (it == statements.end()) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QString::fromLatin1(sql)))
            failed(QStringLiteral("statement did not prepare"), q.lastError());
        it = statements.emplace(sql, std::move(q)).first;
    }
    return it->second;
}

void SqlStorage::Connection::run(const QString &sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        failed(QStringLiteral("\"%1\" failed").arg(sql), q.lastError());
}

void SqlStorage::Connection::failed(const QString &what, const QSqlError &error) {
    failedState = error.nativeErrorCode();
    fail(what, error);
}

namespace {

// A value for libpq's key=value form: quoted, as QPSQL passes the connect options on unchanged
// (turning ';' into spaces, so no value may hold one).
QString conninfoValue(const QString &value) {
    if (value.contains(u';'))
        throw StorageError("a PostgreSQL setting cannot hold ';'");
    QString v = value;
    v.replace(u'\\', L("\\\\")).replace(u'\'', L("\\'"));
    return u'\'' + v + u'\'';
}

void checkKey(const QString &key) {
    static const QRegularExpression word(QStringLiteral("^[a-z_]+$"));
    if (!word.match(key).hasMatch())
        throw StorageError("a PostgreSQL setting's name must be lower-case letters and '_'");
}

int portNumber(const QString &text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw StorageError("a PostgreSQL port must be a number from 1 to 65535");
    return port;
}

// Hosts and ports as libpq takes them: one port for every host, or one for all of them.
void setHosts(SqlStorage::Config &config, QStringList &options, const QStringList &hosts, const QStringList &ports) {
    if (hosts.isEmpty() || std::any_of(hosts.begin(), hosts.end(), [](const QString &h) { return h.isEmpty(); }))
        throw StorageError("a PostgreSQL host is empty");
    if (ports.size() > 1 && ports.size() != hosts.size())
        throw StorageError("give one PostgreSQL port for every host, or one for all");
    for (const QString &p : ports)
        if (!p.isEmpty())
            portNumber(p);
    config.host = hosts.join(u',');
    if (ports.size() <= 1) {
        config.port = ports.isEmpty() || ports.first().isEmpty() ? 5432 : portNumber(ports.first());
        return;
    }
    // Several ports go to libpq as its own list: QPSQL's port is a single number.
    QStringList list;
    for (const QString &p : ports)
        list << (p.isEmpty() ? QStringLiteral("5432") : p);
    config.port = -1;
    options << QStringLiteral("port=") + conninfoValue(list.join(u','));
}

// libpq's key=value form: `host=a,b port=5432,5433 dbname=quillmere target_session_attrs=read-write`.
SqlStorage::Config parseConninfo(const QString &text) {
    SqlStorage::Config config;
    config.dialect = SqlStorage::Dialect::Postgres;
    QStringList hosts, ports, options;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        while (i < n && text[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const qsizetype eq = text.indexOf(u'=', i);
        if (eq < 0)
            throw StorageError("a PostgreSQL setting has no '=' (key=value)");
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text[i].isSpace())
            ++i;
        QString value;
        if (i < n && text[i] == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == u'\\' && i + 1 < n) {
                    value += text[i + 1];
                    i += 2;
                } else if (text[i] == u'\'') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    value += text[i++];
                }
            }
            if (!closed)
                throw StorageError("a quoted PostgreSQL setting is not closed");
        } else {
            while (i < n && !text[i].isSpace()) {
                if (text[i] == u'\\' && i + 1 < n)
                    ++i;
                value += text[i++];
            }
        }
        checkKey(key);
        if (key == L("host"))
            hosts = value.split(u',');
        else if (key == L("port"))
            ports = value.split(u',');
        else if (key == L("user"))
            config.user = value;
        else if (key == L("password"))
            config.password = value;
        else if (key == L("dbname"))
            config.database = value;
        else
            options << key + u'=' + conninfoValue(value);
    }
    if (hosts.isEmpty())
        throw StorageError("the PostgreSQL settings name no host");
    setHosts(config, options, hosts, ports);
    config.options = options.join(u';');
    if (config.database.isEmpty())
        config.database = config.user.isEmpty() ? QStringLiteral("postgres") : config.user;
    return config;
}

// postgresql://USER[:PASSWORD]@HOST[:PORT][,HOST[:PORT]…][/DB][?KEY=VALUE&…], libpq's URL with
// several hosts, which QUrl cannot read.
SqlStorage::Config parsePostgresUrl(const QString &url) {
    SqlStorage::Config config;
    config.dialect = SqlStorage::Dialect::Postgres;
    QString rest = url.mid(url.indexOf(L("://")) + 3);
    QString query;
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString path;
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        path = rest.mid(slash + 1);
        rest.truncate(slash);
    }
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        const QString userInfo = rest.left(at);
        rest = rest.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(u':');
        config.user = QUrl::fromPercentEncoding(userInfo.left(colon).toUtf8());
        if (colon >= 0)
            config.password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    }
    QStringList hosts, ports, options;
    for (const QString &part : rest.split(u',')) {
        QString host = part, port;
        if (part.startsWith(u'[')) {
            const qsizetype close = part.indexOf(u']');
            if (close < 0)
                throw StorageError("cannot read the PostgreSQL URL");
            host = part.mid(1, close - 1);
            const QString after = part.mid(close + 1);
            if (!after.isEmpty() && !after.startsWith(u':'))
                throw StorageError("cannot read the PostgreSQL URL");
            port = after.mid(1);
        } else if (const qsizetype colon = part.lastIndexOf(u':'); colon >= 0) {
            host = part.left(colon);
            port = part.mid(colon + 1);
            if (port.isEmpty())
                throw StorageError("a PostgreSQL port must be a number from 1 to 65535");
        }
        hosts << QUrl::fromPercentEncoding(host.toUtf8());
        ports << port;
    }
    // One port for all hosts only when one was given at all.
    const bool anyPort = std::any_of(ports.begin(), ports.end(), [](const QString &p) { return !p.isEmpty(); });
    if (!anyPort)
        ports.clear();
    setHosts(config, options, hosts, ports);
    config.database = QUrl::fromPercentEncoding(path.toUtf8());
    const auto items = QUrlQuery(query).queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items) {
        checkKey(key);
        options << key + u'=' + conninfoValue(value);
    }
    config.options = options.join(u';');
    if (config.database.isEmpty())
        config.database = config.user.isEmpty() ? QStringLiteral("postgres") : config.user;
    return config;
}

} // namespace

SqlStorage::Config SqlStorage::parseUrl(const QString &url) {
    Config config;
    if (url.startsWith(L("sqlite:"))) {
        config.dialect = Dialect::Sqlite;
        config.path = url.mid(7);
        if (config.path.startsWith(L("//")))
            config.path = QUrl(url).toLocalFile();
        if (config.path.isEmpty())
            throw StorageError("sqlite: needs a file path");
        return config;
    }
    if (url.startsWith(L("postgresql://")) || url.startsWith(L("postgres://")))
        return parsePostgresUrl(url);
    if (!url.contains(L("://")) && url.contains(u'='))
        return parseConninfo(url);
    throw StorageError("the database must be sqlite:PATH, postgresql://USER@HOST:PORT[,HOST:PORT…]/DB or"
                       " PostgreSQL's key=value settings");
}

std::unique_ptr<SqlStorage> SqlStorage::open(const QString &url, bool fullSync, int poolSize) {
    Config config = parseUrl(url);
    config.fullSync = fullSync;
    config.poolSize = std::max(1, poolSize);
    auto storage = std::make_unique<SqlStorage>(std::move(config));
    storage->migrate();
    return storage;
}

SqlStorage::SqlStorage(Config config) : m_config(std::move(config)), m_serial(g_nextSerial++) {}

SqlStorage::~SqlStorage() {
    std::lock_guard lock(m_mutex);
    for (auto &c : m_idle)
        dispose(std::move(c));
    m_idle.clear();
}

int SqlStorage::openConnections() {
    std::lock_guard lock(m_mutex);
    return m_open;
}

SqlStorage::Lease::~Lease() {
    if (m_c)
        m_storage->release(std::move(m_c));
}

void SqlStorage::Lease::discard() {
    if (m_c)
        m_storage->closeConnection(std::move(m_c));
}

std::optional<SqlStorage::Lease> SqlStorage::tryAcquire() {
    std::unique_lock lock(m_mutex);
    if (m_idle.empty()) {
        // Room in the pool: open one (a local file, quickly) rather than send the request on.
        if (m_open >= m_config.poolSize || m_config.dialect != Dialect::Sqlite)
            return std::nullopt;
        ++m_open;
        lock.unlock();
        try {
            return Lease(*this, openInReservedSlot());
        } catch (...) {
            return std::nullopt;
        }
    }
    std::unique_ptr<Connection> c = std::move(m_idle.back());
    m_idle.pop_back();
    return Lease(*this, std::move(c));
}

SqlStorage::Lease SqlStorage::acquire() {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_config.waitMs);
    while (m_idle.empty() && m_open >= m_config.poolSize) {
        if (m_available.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty() &&
            m_open >= m_config.poolSize)
            throw StorageBusy("no database connection became free in time");
    }
    if (!m_idle.empty()) {
        // The most recently used one: its statements and pages are warm.
        std::unique_ptr<Connection> c = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(c));
    }
    ++m_open; // reserve the slot, then open outside the lock
    lock.unlock();
    return Lease(*this, openInReservedSlot());
}

std::unique_ptr<SqlStorage::Connection> SqlStorage::openInReservedSlot() {
    try {
        return openConnection();
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            --m_open;
        }
        m_available.notify_one();
        throw;
    }
}

void SqlStorage::release(std::unique_ptr<Connection> c) {
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(c));
    }
    m_available.notify_one();
}

void SqlStorage::dispose(std::unique_ptr<Connection> c) {
    const QString name = c->name;
    c->statements.clear(); // statements first: they belong to the connection
    c->db.close();
    c.reset();
    QSqlDatabase::removeDatabase(name);
}

void SqlStorage::closeConnection(std::unique_ptr<Connection> c) {
    dispose(std::move(c));
    {
        std::lock_guard lock(m_mutex);
        --m_open;
    }
    m_available.notify_one();
}

std::unique_ptr<SqlStorage::Connection> SqlStorage::openConnection() {
    auto c = std::make_unique<Connection>();
    c->name = QStringLiteral("quillmere-%1-%2").arg(m_serial).arg(m_nextConnection++);
    const bool sqlite = m_config.dialect == Dialect::Sqlite;
    c->db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), c->name);
    if (sqlite) {
        c->db.setDatabaseName(m_config.path);
        c->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        c->db.setHostName(m_config.host);
        c->db.setPort(m_config.port);
        c->db.setUserName(m_config.user);
        c->db.setPassword(m_config.password);
        c->db.setDatabaseName(m_config.database);
        // A database that stops answering must not hold a request (and its worker) for ever.
        QString options = QStringLiteral("connect_timeout=10");
        if (!m_config.options.isEmpty())
            options += u';' + m_config.options;
        c->db.setConnectOptions(options);
    }
    if (!c->db.open()) {
        const QSqlError error = c->db.lastError();
        c->db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c->name);
        // No PostgreSQL server (or no writable one) answers: during a failover, for a while.
        if (!sqlite)
            throw StorageUnavailable(("cannot open the database: " + error.text()).toStdString());
        fail(QStringLiteral("cannot open the database"), error);
    }
    try {
        if (sqlite) {
            // FULL: a commit is on disk before the answer goes out. NORMAL (with WAL): a commit is
            // in the operating system's hands, so it survives a crash of this process.
            c->run(m_config.fullSync ? QStringLiteral("PRAGMA synchronous = FULL")
                                     : QStringLiteral("PRAGMA synchronous = NORMAL"));
            c->run(QStringLiteral("PRAGMA foreign_keys = ON"));
        } else {
            c->run(QStringLiteral("SET synchronous_commit = on"));
            c->run(QStringLiteral("SET statement_timeout = 30000"));
        }
    } catch (...) {
        c->db.close();
        c->db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c->name);
        throw;
    }
    return c;
}

bool SqlStorage::lost(Connection &c) const {
    if (m_config.dialect != Dialect::Postgres)
        return false; // SQLite files do not go away
    // libpq marks a connection bad once it has read the end of its socket (a killed or restarted
    // server); QPSQL's isOpen() is that status. A server that ends a session says so first
    // (pg_terminate_backend, a shutdown: 57P..., connection errors: 08...), and libpq reports
    // that before it has seen the end. A server that is no longer writable (25006, a demoted
    // primary) is no place for this connection either: a new one finds the primary.
    const QString &state = c.failedState;
    return !c.db.isOpen() || state.startsWith(L("57P")) || state.startsWith(L("08")) || state == L("25006");
}

void SqlStorage::connectionLost(Lease &lease) {
    lease.discard();
    // A server that went away took every connection to it along: the idle ones would each fail
    // a request's first statement in turn, so they go now, and the next request opens a fresh one
    // to whichever server is writable. Connections lent out find out for themselves.
    std::vector<std::unique_ptr<Connection>> idle;
    {
        std::lock_guard lock(m_mutex);
        idle.swap(m_idle);
        m_open -= int(idle.size());
    }
    for (auto &c : idle)
        dispose(std::move(c));
    m_available.notify_all();
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    auto last = m_lastLossReport.load();
    if (now - last > std::chrono::nanoseconds(std::chrono::seconds(5)).count() &&
        m_lastLossReport.compare_exchange_strong(last, now))
        std::fprintf(stderr, "database connection lost; reconnecting\n");
}

template <typename F>
auto SqlStorage::read(F &&body) {
    if (t_ambient.storage == this)
        return body(*t_ambient.connection);
    for (int attempt = 0;; ++attempt) {
        Lease c = acquire();
        c->failedState.clear();
        try {
            return body(*c);
        } catch (const StorageError &) {
            const bool gone = lost(*c);
            if (gone)
                connectionLost(c);
            else
                c.discard();
            if (attempt > 0) {
                if (gone)
                    throw StorageUnavailable("the database connection was lost twice");
                throw;
            }
        }
    }
}

void SqlStorage::WriterTurns::lock(qint64 account) {
    std::unique_lock lock(m_mutex);
    if (!m_held && m_waiting.empty()) {
        m_held = true;
        m_lastAccount = account;
        return;
    }
    Waiter me{account};
    m_waiting.push_back(&me);
    m_granted.wait(lock, [&] { return me.granted; });
}

void SqlStorage::WriterTurns::unlock() {
    std::lock_guard lock(m_mutex);
    if (m_waiting.empty()) {
        m_held = false;
        return;
    }
    auto next = std::find_if(m_waiting.begin(), m_waiting.end(),
                             [&](const Waiter *w) { return w->account != m_lastAccount; });
    if (next == m_waiting.end())
        next = m_waiting.begin();
    (*next)->granted = true;
    m_lastAccount = (*next)->account;
    m_waiting.erase(next);
    m_granted.notify_all();
}

template <typename F>
auto SqlStorage::transaction(Tx kind, F &&body) {
    if (t_ambient.storage == this) {
        // Inside a keyed write: its transaction already holds the writer's turn. A savepoint lets
        // a call that fails (an id not found, an account full) leave nothing behind while the
        // answer it led to is still remembered. Nested savepoints may share a name (each
        // statement means the newest); SQLite keeps them prepared, PostgreSQL cannot.
        Connection &c = *t_ambient.connection;
        const bool sqlite = m_config.dialect == Dialect::Sqlite;
        const auto step = [&](const char *sql) {
            if (sqlite)
                exec(c, sql, {}).finish();
            else
                c.run(QString::fromLatin1(sql));
        };
        step("SAVEPOINT nested");
        try {
            if constexpr (std::is_void_v<decltype(body(c))>) {
                body(c);
                step("RELEASE SAVEPOINT nested");
                return;
            } else {
                auto result = body(c);
                step("RELEASE SAVEPOINT nested");
                return result;
            }
        } catch (...) {
            try {
                step("ROLLBACK TO SAVEPOINT nested");
                step("RELEASE SAVEPOINT nested");
            } catch (const StorageError &) {
                // The connection is broken; the keyed write's own rollback meets it too.
            }
            throw;
        }
    }
    const bool sqlite = m_config.dialect == Dialect::Sqlite;
    struct WriterTurn {
        WriterTurns *turns = nullptr;
        ~WriterTurn() {
            if (turns)
                turns->unlock();
        }
    } writer;
    if (sqlite && kind == Tx::Write) {
        m_writers.lock(HandlingAccount::current());
        writer.turns = &m_writers;
    }
    const QString begin = kind == Tx::Write ? (sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))
                                            : (sqlite ? QStringLiteral("BEGIN")
                                                      : QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    for (int attempt = 0;; ++attempt) {
        Lease lease = acquire();
        Connection &c = *lease;
        c.failedState.clear();
        bool commitSent = false;
        try {
            c.run(begin);
            if constexpr (std::is_void_v<decltype(body(c))>) {
                body(c);
                commitSent = true;
                c.run(QStringLiteral("COMMIT"));
                return;
            } else {
                auto result = body(c);
                commitSent = true;
                c.run(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            if (!lost(c)) {
                try {
                    c.run(QStringLiteral("ROLLBACK"));
                } catch (const StorageError &) {
                    lease.discard(); // the connection is gone; the pool opens another when needed
                }
                throw;
            }
            connectionLost(lease);
            // The database may have committed and lost only the answer: running the body again
            // could write twice, and answering as if it failed could hide a write.
            if (commitSent)
                throw StorageUnavailable("the database connection broke after COMMIT was sent");
            // Before COMMIT the server rolls back what it got, so once more on a fresh connection
            // is safe: this is how a restarted or failed-over database is met without an error.
            if (attempt > 0)
                throw StorageUnavailable("the database connection was lost twice");
        }
    }
}

void SqlStorage::migrate() {
    const bool sqlite = m_config.dialect == Dialect::Sqlite;
    const QString idColumn = sqlite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                    : QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    if (sqlite)
        acquire()->run(QStringLiteral("PRAGMA journal_mode = WAL"));
    transaction(Tx::Write, [&](Connection &c) {
        int version = 0;
        QSqlQuery q(c.db);
        if (sqlite) {
            if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
                fail(QStringLiteral("cannot read the schema version"), q.lastError());
            version = q.value(0).toInt();
        } else {
            // Several servers may start at once against one database.
            c.run(QStringLiteral("SELECT pg_advisory_xact_lock(84200001)"));
            c.run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
            if (!q.exec(QStringLiteral("SELECT version FROM schema_version")))
                fail(QStringLiteral("cannot read the schema version"), q.lastError());
            if (q.next()) {
                version = q.value(0).toInt();
            } else {
                c.run(QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"));
            }
        }
        q.finish();
        if (version > kSchemaVersion)
            throw StorageError(QStringLiteral("the database has schema version %1; this server knows up to %2")
                                   .arg(version)
                                   .arg(kSchemaVersion)
                                   .toStdString());
        for (int v = version; v < kSchemaVersion; ++v) {
            for (const char *statement : kMigrations[v]) {
                if (statement)
                    c.run(QString::fromLatin1(statement).replace(L("%ID%"), idColumn));
            }
        }
        if (version != kSchemaVersion) {
            c.run(sqlite ? QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)
                         : QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion));
        }
    });
}

// ---------------------------------------------------------------- accounts

std::optional<qint64> SqlStorage::createUser(const QString &name, const QString &passwordHash,
                                             const DateTime &now) {
    return transaction(Tx::Write, [&](Connection &c) {
        return scalar(c,
                      "INSERT INTO users (name, password_hash, create_time, focus_item_id, last_focus_time,"
                      " points, tips) VALUES (?, ?, ?, -1, ?, 0, '[]')"
                      " ON CONFLICT (name) DO NOTHING RETURNING id",
                      {var(name), var(passwordHash), var(now.toIso()), var(now.toIso())});
    });
}

std::optional<Credentials> SqlStorage::credentials(const QString &name) {
    // PostgreSQL text cannot hold NUL, so no such name exists there (and asking would fail).
    if (m_config.dialect == Dialect::Postgres && name.contains(QChar(0)))
        return std::nullopt;
    return read([&](Connection &c) {
        QSqlQuery &q = exec(c, "SELECT id, password_hash FROM users WHERE name = ?", {var(name)});
        std::optional<Credentials> out;
        if (q.next())
            out = Credentials{q.value(0).toLongLong(), q.value(1).toString()};
        q.finish();
        return out;
    });
}

void SqlStorage::storeToken(const QByteArray &tokenHash, qint64 userId, qint64 expiresAtMs) {
    transaction(Tx::Write, [&](Connection &c) {
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        changed(c, "DELETE FROM tokens WHERE expires_at <= ?", {var(nowMs)});
        // Keyed writes sweep their own account's old keys; this catches accounts gone quiet. On
        // PostgreSQL rows a keyed write holds are left for it, so a login never waits for one.
        changed(c,
                m_config.dialect == Dialect::Sqlite
                    ? "DELETE FROM idempotency_keys WHERE created_at <= ?"
                    : "DELETE FROM idempotency_keys WHERE id IN (SELECT id FROM idempotency_keys"
                      " WHERE created_at <= ? FOR UPDATE SKIP LOCKED)",
                {var(nowMs - idempotency::kLifetimeMs)});
        changed(c, "INSERT INTO tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)",
                {var(QString::fromLatin1(tokenHash.toHex())), var(userId), var(expiresAtMs)});
    });
}

namespace {
std::optional<TokenInfo> selectToken(SqlStorage::Connection &c, const QByteArray &tokenHash, qint64 nowMs) {
    // The join refuses a token whose user is gone even where no cascade removed it.
    QSqlQuery &q = exec(c,
                        "SELECT t.user_id, t.expires_at, u.data_version FROM tokens t"
                        " JOIN users u ON u.id = t.user_id WHERE t.token_hash = ? AND t.expires_at > ?",
                        {var(QString::fromLatin1(tokenHash.toHex())), var(nowMs)});
    std::optional<TokenInfo> out;
    if (q.next())
        out = TokenInfo{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()};
    q.finish();
    return out;
}
} // namespace

std::optional<std::optional<TokenInfo>> SqlStorage::tokenIfQuick(const QByteArray &tokenHash, qint64 nowMs) {
    // A SQLite read in WAL mode waits for no writer; a PostgreSQL one is a network round trip.
    if (m_config.dialect != Dialect::Sqlite)
        return std::nullopt;
    std::optional<Lease> lease = tryAcquire();
    if (!lease)
        return std::nullopt;
    try {
        return selectToken(**lease, tokenHash, nowMs);
    } catch (const StorageError &) {
        lease->discard();
        return std::nullopt;
    }
}

std::optional<TokenInfo> SqlStorage::token(const QByteArray &tokenHash, qint64 nowMs) {
    return read([&](Connection &c) { return selectToken(c, tokenHash, nowMs); });
}

bool SqlStorage::deleteToken(const QByteArray &tokenHash) {
    return transaction(Tx::Write, [&](Connection &c) {
        return changed(c, "DELETE FROM tokens WHERE token_hash = ?", {var(QString::fromLatin1(tokenHash.toHex()))}) > 0;
    });
}

std::optional<User> SqlStorage::user(qint64 userId) {
    return transaction(Tx::Read, [&](Connection &c) { return selectUser(c, userId); });
}

std::optional<User> SqlStorage::setDescription(qint64 userId, const QString &description) {
    return transaction(Tx::Write, [&](Connection &c) {
        touch(c, userId);
        changed(c, "UPDATE users SET user_description = ? WHERE id = ?", {var(description), var(userId)});
        checkAccountSize(c, userId);
        return selectUser(c, userId);
    });
}

QList<Tip> SqlStorage::setTips(qint64 userId, const QList<Tip> &tips) {
    return transaction(Tx::Write, [&](Connection &c) {
        touch(c, userId);
        changed(c, "UPDATE users SET tips = ? WHERE id = ?", {var(tipsJson(tips)), var(userId)});
        checkAccountSize(c, userId);
        return tips;
    });
}

// ---------------------------------------------------------------- bundle

qint64 SqlStorage::dataVersion(qint64 userId) {
    return read([&](Connection &c) {
        return scalar(c, "SELECT data_version FROM users WHERE id = ?", {var(userId)}).value_or(-1);
    });
}

std::pair<MyDataResponse, qint64> SqlStorage::bundle(qint64 userId, QDate day) {
    return transaction(Tx::Read, [&](Connection &c) {
        MyDataResponse b;
        qint64 version = -1;
        b.user = selectUser(c, userId, &version);
        QSqlQuery &todos = exec(c,
                                "SELECT " TODO_COLUMNS " FROM todos WHERE owner = ?"
                                " AND (complete_time IS NULL OR complete_day = ?) ORDER BY id",
                                {var(userId), var(dayText(day))});
        b.items = readTodos(todos);
        b.todoTemplates = selectTemplates(c, userId);
        QSqlQuery &items = exec(c, "SELECT name, id, level, owner FROM reward_items WHERE owner = ? ORDER BY id",
                                {var(userId)});
        while (items.next())
            b.rewardItems.append(RewardItem{optText(items, 0), optInt(items, 1), optInt(items, 2), optInt(items, 3)});
        items.finish();
        QSqlQuery &pools = exec(c, "SELECT id, rewards, owner FROM reward_pools WHERE owner = ?", {var(userId)});
        while (pools.next())
            b.rewardPools.append(
                RewardPool{optInt(pools, 0), readStringList(pools.value(1).toString(), L("rewards")), optInt(pools, 2)});
        pools.finish();
        return std::pair{std::move(b), version};
    });
}

// ---------------------------------------------------------------- tasks

QList<Todo> SqlStorage::completedTodos(qint64 userId) {
    return transaction(Tx::Read, [&](Connection &c) {
        QSqlQuery &q = exec(c,
                            "SELECT " TODO_COLUMNS " FROM todos WHERE owner = ? AND complete_time IS NOT NULL"
                            " ORDER BY id",
                            {var(userId)});
        return readTodos(q);
    });
}

QList<Todo> SqlStorage::createTodos(qint64 userId, QList<Todo> todos, const DateTime &now) {
    return transaction(Tx::Write, [&](Connection &c) {
        touch(c, userId);
        for (Todo &t : todos) {
            t.owner = userId;
            t.createTime = now;
            t.id = scalar(c,
                          "INSERT INTO todos (owner, name, content, level, subtasks, create_time, complete_time,"
                          " complete_day, status, idx, color, start_time)"
                          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
                          {var(userId), var(t.name), var(t.content), var(t.level),
                           t.subtasks ? QVariant(subtasksJson(t.subtasks)) : nullText(), var(t.createTime),
                           var(t.completeTime), completeDay(t.completeTime), var(t.status), var(t.index),
                           var(t.color), var(t.startTime)});
            if (!t.id)
                throw StorageError("insert returned no id");
        }
        checkAccountSize(c, userId);
        return todos;
    });
}

bool SqlStorage::updateTodo(qint64 userId, qint64 todoId, const Todo &t) {
    try {
        transaction(Tx::Write, [&](Connection &c) {
            touch(c, userId);
            if (changed(c,
                        "UPDATE todos SET name = ?, content = ?, level = ?, subtasks = ?, complete_time = ?,"
                        " complete_day = ?, status = ?, idx = ?, color = ?, start_time = ?"
                        " WHERE id = ? AND owner = ?",
                        {var(t.name), var(t.content), var(t.level),
                         t.subtasks ? QVariant(subtasksJson(t.subtasks)) : nullText(), var(t.completeTime),
                         completeDay(t.completeTime), var(t.status), var(t.index), var(t.color),
                         var(t.startTime), var(todoId), var(userId)}) != 1)
                throw NotFound{};
            checkAccountSize(c, userId);
        });
        return true;
    } catch (const NotFound &) {
        return false;
    }
}

bool SqlStorage::deleteTodo(qint64 userId, qint64 todoId) {
    try {
        transaction(Tx::Write, [&](Connection &c) {
            touch(c, userId);
            if (changed(c, "DELETE FROM todos WHERE id = ? AND owner = ?", {var(todoId), var(userId)}) != 1)
                throw NotFound{};
            changed(c, "UPDATE users SET focus_item_id = -1 WHERE id = ? AND focus_item_id = ?",
                    {var(userId), var(todoId)});
        });
        return true;
    } catch (const NotFound &) {
        return false;
    }
}

bool SqlStorage::setFocus(qint64 userId, qint64 todoId, const DateTime &now) {
    try {
        transaction(Tx::Write, [&](Connection &c) {
            touch(c, userId);
            if (todoId != -1 &&
                !scalar(c, "SELECT id FROM todos WHERE id = ? AND owner = ?", {var(todoId), var(userId)}))
                throw NotFound{};
            changed(c, "UPDATE users SET focus_item_id = ?, last_focus_time = ? WHERE id = ?",
                    {var(todoId), var(now.toIso()), var(userId)});
        });
        return true;
    } catch (const NotFound &) {
        return false;
    }
}

bool SqlStorage::updateIndices(qint64 userId, const QList<QPair<qint64, qint64>> &indices) {
    try {
        transaction(Tx::Write, [&](Connection &c) {
            touch(c, userId);
            for (const auto &[id, index] : indices) {
                if (changed(c, "UPDATE todos SET idx = ? WHERE id = ? AND owner = ?",
                            {var(index), var(id), var(userId)}) != 1)
                    throw NotFound{};
            }
        });
        return true;
    } catch (const NotFound &) {
        return false;
    }
}

// ---------------------------------------------------------------- points

std::optional<qint64> SqlStorage::addPoints(qint64 userId, qint64 amount) {
    return transaction(Tx::Write, [&](Connection &c) {
        return scalar(c,
                      "UPDATE users SET points = points + ?, data_version = data_version + 1"
                      " WHERE id = ? AND points <= ? RETURNING points",
                      {var(amount), var(userId), var(kMaxBalance - amount)});
    });
}

std::optional<qint64> SqlStorage::deductPoints(qint64 userId, qint64 amount) {
    // One statement: the check and the change cannot be split by another request.
    return transaction(Tx::Write, [&](Connection &c) {
        return scalar(c,
                      "UPDATE users SET points = points - ?, data_version = data_version + 1"
                      " WHERE id = ? AND points >= ? RETURNING points",
                      {var(amount), var(userId), var(amount)});
    });
}

// ---------------------------------------------------------------- rewards

RewardItem SqlStorage::createRewardItem(qint64 userId, const RewardItem &item) {
    return transaction(Tx::Write, [&](Connection &c) {
        touch(c, userId);
        RewardItem out = item;
        out.owner = userId;
        out.id = scalar(c, "INSERT INTO reward_items (owner, name, level) VALUES (?, ?, ?) RETURNING id",
                        {var(userId), var(item.name), var(item.level)});
        checkAccountSize(c, userId);
        return out;
    });
}

bool SqlStorage::deleteRewardItem(qint64 userId, qint64 itemId) {
    try {
        transaction(Tx::Write, [&](Connection &c) {
            touch(c, userId);
            if (changed(c, "DELETE FROM reward_items WHERE id = ? AND owner = ?", {var(itemId), var(userId)}) != 1)
                throw NotFound{};
        });
        return true;
    } catch (const NotFound &) {
        return false;
    }
}

RewardPool SqlStorage::setRewardPool(qint64 userId, const QStringList &rewards) {
    return transaction(Tx::Write, [&](Connection &c) {
        touch(c, userId);
        RewardPool pool;
        pool.rewards = rewards;
        pool.owner = userId;
        pool.id = scalar(c,
                         "INSERT INTO reward_pools (owner, rewards) VALUES (?, ?)"
                         " ON CONFLICT (owner) DO UPDATE SET rewards = excluded.rewards RETURNING id",
                         {var(userId), var(stringListJson(rewards))});
        checkAccountSize(c, userId);
        return pool;
    });
}

// ---------------------------------------------------------------- templates

QList<TodoTemplate> SqlStorage::templates(qint64 userId) {
    return transaction(Tx::Read, [&](Connection &c) { return selectTemplates(c, userId); });
}

TodoTemplate SqlStorage::createTemplate(qint64 userId, const TodoTemplate &tpl) {
    return transaction(Tx::Write, [&](Connection &c) {
        touch(c, userId);
        TodoTemplate out = tpl;
        out.index = scalar(c, "SELECT COALESCE(MAX(idx), -1) + 1 FROM templates WHERE owner = ?", {var(userId)});
        out.id = scalar(c,
                        "INSERT INTO templates (owner, name, content, subtasks, color, idx)"
                        " VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                        {var(userId), var(tpl.name), var(tpl.content), var(stringListJson(tpl.subtasks)),
                         var(tpl.color), var(out.index)});
        checkAccountSize(c, userId);
        return out;
    });
}

bool SqlStorage::updateTemplate(qint64 userId, qint64 templateId, const TodoTemplate &tpl) {
    try {
        transaction(Tx::Write, [&](Connection &c) {
            touch(c, userId);
            if (changed(c,
                        "UPDATE templates SET name = ?, content = ?, subtasks = ?, color = ?"
                        " WHERE id = ? AND owner = ?",
                        {var(tpl.name), var(tpl.content), var(stringListJson(tpl.subtasks)), var(tpl.color),
                         var(templateId), var(userId)}) != 1)
                throw NotFound{};
            checkAccountSize(c, userId);
        });
        return true;
    } catch (const NotFound &) {
        return false;
    }
}

bool SqlStorage::deleteTemplate(qint64 userId, qint64 templateId) {
    try {
        transaction(Tx::Write, [&](Connection &c) {
            touch(c, userId);
            if (changed(c, "DELETE FROM templates WHERE id = ? AND owner = ?", {var(templateId), var(userId)}) != 1)
                throw NotFound{};
        });
        return true;
    } catch (const NotFound &) {
        return false;
    }
}

bool SqlStorage::reorderTemplates(qint64 userId, const QList<qint64> &ids) {
    try {
        transaction(Tx::Write, [&](Connection &c) {
            touch(c, userId);
            for (qsizetype i = 0; i < ids.size(); ++i) {
                if (changed(c, "UPDATE templates SET idx = ? WHERE id = ? AND owner = ?",
                            {var(qint64(i)), var(ids[i]), var(userId)}) != 1)
                    throw NotFound{};
            }
        });
        return true;
    } catch (const NotFound &) {
        return false;
    }
}

// ---------------------------------------------------------------- idempotency keys

KeyedWrite SqlStorage::keyedWrite(qint64 userId, const QByteArray &key, const QByteArray &fingerprint,
                                  qint64 nowMs, const std::function<std::optional<StoredAnswer>()> &write) {
    struct NotRemembered {};
    const bool sqlite = m_config.dialect == Dialect::Sqlite;
    const QVariant owner = var(userId);
    const QVariant keyText = QVariant(QString::fromLatin1(key));
    try {
        return transaction(Tx::Write, [&](Connection &c) {
            // Rows another transaction is removing are its to remove (PostgreSQL; SQLite has one
            // writer): waiting for them could only tangle two sweeps.
            const int expired =
                changed(c,
                        sqlite ? "DELETE FROM idempotency_keys WHERE user_id = ? AND created_at <= ?"
                               : "DELETE FROM idempotency_keys WHERE id IN (SELECT id FROM idempotency_keys"
                                 " WHERE user_id = ? AND created_at <= ? FOR UPDATE SKIP LOCKED)",
                        {owner, var(nowMs - idempotency::kLifetimeMs)});
            // The row is taken first: a second request with this key waits here (SQLite's one
            // writer, PostgreSQL's unique index) until the first commits, then finds its answer.
            const std::optional<qint64> row =
                scalar(c,
                       "INSERT INTO idempotency_keys (user_id, idem_key, fingerprint, created_at, status,"
                       " content_type, body) VALUES (?, ?, ?, ?, 0, '', '')"
                       " ON CONFLICT (user_id, idem_key) DO NOTHING RETURNING id",
                       {owner, keyText, QVariant(QString::fromLatin1(fingerprint)), var(nowMs)});
            KeyedWrite out;
            if (!row) {
                QSqlQuery &q = exec(c,
                                    "SELECT fingerprint, status, content_type, body FROM idempotency_keys"
                                    " WHERE user_id = ? AND idem_key = ?",
                                    {owner, keyText});
                if (!q.next()) {
                    q.finish();
                    throw StorageError("a remembered key vanished");
                }
                if (q.value(0).toString().toLatin1() != fingerprint) {
                    out.outcome = KeyedWrite::Outcome::Mismatch;
                } else {
                    out.outcome = KeyedWrite::Outcome::Replayed;
                    out.answer.status = q.value(1).toInt();
                    out.answer.contentType = q.value(2).toString().toStdString();
                    out.answer.body = q.value(3).toString().toStdString();
                }
                q.finish();
                return out;
            }
            std::optional<StoredAnswer> answer;
            {
                t_ambient = Ambient{this, &c};
                struct Leave {
                    ~Leave() { t_ambient = Ambient{}; }
                } leave;
                answer = write();
            }
            if (!answer)
                throw NotRemembered{};
            changed(c, "UPDATE idempotency_keys SET status = ?, content_type = ?, body = ? WHERE id = ?",
                    {QVariant(answer->status), QVariant(QString::fromStdString(answer->contentType)),
                     QVariant(QString::fromStdString(answer->body)), var(*row)});
            const std::optional<qint64> keys =
                scalar(c,
                       "UPDATE users SET idempotency_key_count = idempotency_key_count + 1 - ? WHERE id = ?"
                       " RETURNING idempotency_key_count",
                       {var(qint64(expired)), owner});
            if (keys && *keys >= idempotency::kKeysPerAccount) {
                // Keys made in the same millisecond as the oldest one kept stay too: never a
                // newer key dropped for an older one.
                changed(c,
                        sqlite ? "DELETE FROM idempotency_keys WHERE user_id = ? AND created_at < (SELECT"
                                 " created_at FROM idempotency_keys WHERE user_id = ? ORDER BY created_at DESC"
                                 " LIMIT 1 OFFSET ?)"
                               : "DELETE FROM idempotency_keys WHERE id IN (SELECT id FROM idempotency_keys"
                                 " WHERE user_id = ? AND created_at < (SELECT created_at FROM idempotency_keys"
                                 " WHERE user_id = ? ORDER BY created_at DESC LIMIT 1 OFFSET ?) FOR UPDATE SKIP LOCKED)",
                        {owner, owner, var(qint64(idempotency::kKeysAfterTrim - 1))});
                changed(c,
                        "UPDATE users SET idempotency_key_count = (SELECT COUNT(*) FROM idempotency_keys"
                        " WHERE user_id = ?) WHERE id = ?",
                        {owner, owner});
            }
            return out;
        });
    } catch (const NotRemembered &) {
        return KeyedWrite{KeyedWrite::Outcome::NotStored, {}};
    }
}

} // namespace quillmere::server
