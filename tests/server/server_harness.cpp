/*
 * Lets tests talk to a server on loopback, watch its memory and give it databases. There are two
 * ways to send a request: call uses an HTTP client library, while callFrom writes the bytes itself
 * through RawConnection, which also lets a test choose the source address. RawConnection keeps
 * received bytes in a buffer shared by readResponse and waitClosed, and statusOf, headerOf and
 * bodyOf take a response apart. Backend picks SQLite or PostgreSQL once, from the environment, and
 * hands out database URLs that its query methods accept. Failures come back as values such as
 * false, -1, empty bytes or an error text.
 */
#include "server_harness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <httplib.h>

#include <QDeadlineTimer>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmere::test {

QJsonValue Reply::json() const {
    QJsonParseError error{};
    // A JSON document holds an array or object at its top, so the brackets let a bare value such
    // as 5 or null parse too. An empty body becomes an empty array, whose element 0 is Undefined,
    // the same result as for broken JSON.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().at(0);
}

// Empty when the body is not an object or has no text under that key.
QString Reply::error() const { return json().toObject().value(QLatin1StringView("error")).toString(); }

// A given authorization value is sent as it stands and wins over the token, which is sent as a
// Bearer header.
Reply call(int port, const char *method, const std::string &path, const QByteArray &body, const QString &token,
           const QByteArray &authorization) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
    httplib::Headers headers;
    if (!authorization.isEmpty())
        headers.emplace("Authorization", authorization.toStdString());
    else if (!token.isEmpty())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    // A std::string, because == on two char pointers would compare addresses. GET goes without the
    // body, and a method other than GET, POST or PUT is sent as DELETE.
    const std::string m = method;
    const std::string content(body.constData(), size_t(body.size()));
    const char *type = "application/json; charset=utf-8";
    httplib::Result result = m == "GET"    ? client.Get(path, headers)
                             : m == "POST" ? client.Post(path, headers, content, type)
                             : m == "PUT"  ? client.Put(path, headers, content, type)
                                           : client.Delete(path, headers);
    Reply reply;
    // Without an answer the reply keeps the values it was constructed with.
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = QByteArray::fromStdString(result->body);
    reply.contentType = QByteArray::fromStdString(result->get_header_value("Content-Type"));
    return reply;
}

// ---------------------------------------------------------------- raw connections

RawConnection::~RawConnection() { close(); }

bool RawConnection::open(int port, const char *sourceAddress) {
    close();
    // Close-on-exec keeps the socket out of programs started later; a copy there would hold the
    // connection open after close().
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(quint16(port));
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    // Binding comes before connecting, or the kernel would choose the source address itself. The
    // source port stays 0, which asks for a free one.
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
        ::connect(m_fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
        close();
        return false;
    }
    return true;
}

bool RawConnection::send(const QByteArray &bytes) {
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        pollfd p{m_fd, POLLOUT, 0};
        // The ten seconds apply to each wait, not to the whole send.
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        // The kernel may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
        // turns a broken connection into an error return instead of a signal that would end the
        // test program.
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return m_fd >= 0;
}

// Takes one response off the front of the buffer and leaves what follows for the next call. On
// timeout or a closed connection it returns nothing, and an incomplete response stays buffered.
QByteArray RawConnection::readResponse(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype headEnd = m_pending.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            // 1xx answers are not the answer.
            if (m_pending.startsWith("HTTP/1.1 1")) {
                m_pending.remove(0, headEnd + 4);
                continue;
            }
            // The blank line is passed along because headerOf finds nothing without it. With
            // headEnd 40 and a length of 5 the response is complete at 49 bytes; a missing
            // Content-Length counts as 0.
            const qsizetype length = headerOf(m_pending.left(headEnd + 4), "Content-Length").toLongLong();
            if (m_pending.size() >= headEnd + 4 + length) {
                const QByteArray out = m_pending.left(headEnd + 4 + length);
                m_pending.remove(0, out.size());
                return out;
            }
        }
        // Checked only after the buffer was searched, so a complete response is still returned
        // when the server has already closed.
        if (m_fd < 0 || deadline.hasExpired())
            return {};
        pollfd p{m_fd, POLLIN, 0};
        // At least 1 ms: poll returns at once for 0 and waits forever for a negative time.
        if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            close();
            continue;
        }
        m_pending.append(buf, n);
    }
}

// True once the server has closed or the connection has failed, and at once if it was not open.
// Bytes that arrive meanwhile are kept for readResponse.
bool RawConnection::waitClosed(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_fd >= 0 && !deadline.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            close();
        else
            m_pending.append(buf, n);
    }
    return m_fd < 0;
}

void RawConnection::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    // The -1 makes a second close harmless; open and the destructor both call it without asking.
    m_fd = -1;
}

int statusOf(const QByteArray &response) {
    if (!response.startsWith("HTTP/1.") || response.size() < 12)
        return -1;
    // In "HTTP/1.1 404 Not Found" the characters 9 to 11 are 404, so 12 characters are the least
    // that can hold a status.
    return response.mid(9, 3).toInt();
}

// The first header of that name wins, in any letter case.
QByteArray headerOf(const QByteArray &response, const QByteArray &name) {
    const QByteArray head = response.left(response.indexOf("\r\n\r\n"));
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray bodyOf(const QByteArray &response) {
    const qsizetype headEnd = response.indexOf("\r\n\r\n");
    return headEnd < 0 ? QByteArray() : response.mid(headEnd + 4);
}

// Each header is a full "Name: value" text without its line end, which is added here.
Reply callFrom(int port, const char *sourceAddress, const char *method, const std::string &path,
               const QByteArray &body, const QList<QByteArray> &headers) {
    Reply reply;
    RawConnection c;
    if (!c.open(port, sourceAddress))
        return reply;
    QByteArray request = QByteArray(method) + ' ' + QByteArray::fromStdString(path) +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                         "Content-Type: application/json; charset=utf-8\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n";
    for (const QByteArray &h : headers)
        request += h + "\r\n";
    request += "\r\n" + body;
    if (!c.send(request))
        return reply;
    const QByteArray response = c.readResponse();
    // An empty response gives status -1, unlike a failed open or send, which returns the reply
    // untouched.
    reply.status = statusOf(response);
    reply.body = bodyOf(response);
    reply.contentType = headerOf(response, "Content-Type");
    reply.headers = response.left(response.indexOf("\r\n\r\n"));
    return reply;
}

namespace {
// The field includes its colon: "VmRSS:   12345 kB" gives 12345. The result is -1 when the process
// is gone or has no such line.
qint64 statusField(qint64 pid, const char *field) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read whole rather than by size.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
} // namespace

qint64 residentKiB(qint64 pid) { return statusField(pid, "VmRSS:"); }
qint64 peakResidentKiB(qint64 pid) { return statusField(pid, "VmHWM:"); }

bool resetPeakResident(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    // Writing 5 makes Linux lower the recorded peak to the present size, so a later
    // peakResidentKiB covers only what came after.
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// ---------------------------------------------------------------- Backend

namespace {
// The connection stays registered under its name until the caller removes it.
QSqlDatabase connectTo(const QString &url, const QString &name) {
    const QUrl u(url);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(u.host());
    db.setPort(u.port(5432));
    db.setUserName(u.userName());
    db.setDatabaseName(u.path().mid(1));
    db.open();
    return db;
}
} // namespace

Backend::Backend() {
    m_postgres = qEnvironmentVariable("QUILLMERE_TEST_BACKEND") == QLatin1StringView("postgresql");
    if (!m_postgres)
        return;
    QFile file(qEnvironmentVariable("QUILLMERE_TEST_PG_URL_FILE"));
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("no PostgreSQL test cluster (QUILLMERE_TEST_PG_URL_FILE unreadable)");
        return;
    }
    // A line end after the URL in the file would otherwise become part of the database name.
    m_adminUrl = QString::fromUtf8(file.readAll()).trimmed();
}

QString Backend::freshDatabase() {
    const int n = ++m_count;
    if (!m_postgres)
        return QStringLiteral("sqlite:%1/server-%2.sqlite").arg(m_dir.path()).arg(n);
    // 32 hex digits without braces or hyphens, so the name needs no quoting in SQL and does not
    // clash with other runs on the same cluster.
    const QString name = QStringLiteral("quillmere_test_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        // The inner scope ends the query and the handle before removeDatabase, which warns about a
        // connection still in use.
        QSqlDatabase db = connectTo(m_adminUrl, QStringLiteral("admin"));
        QSqlQuery q(db);
        // A database name cannot be bound as a parameter, so it is joined to the text. If this
        // fails, m_error holds the reason and the URL is returned all the same.
        if (!q.exec(QStringLiteral("CREATE DATABASE ") + name))
            m_error = q.lastError().text();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    QUrl u(m_adminUrl);
    u.setPath(u'/' + name);
    return u.toString();
}

// Gives "ok" or the error text without its 7-character prefix. On PostgreSQL "ok" needs a users
// table with at least one row; an empty table gives an empty string.
QString Backend::integrityCheck(const QString &url) {
    const QString sql = m_postgres ? QStringLiteral("SELECT 'ok' FROM users LIMIT 1")
                                   : QStringLiteral("PRAGMA integrity_check");
    const QString result = query(url, sql);
    return result.startsWith(QLatin1StringView("error: ")) ? result.mid(7) : result;
}

// Returns the first column of the first row as text, and an empty string when there is no row.
QString Backend::query(const QString &url, const QString &sql) {
    QString result;
    {
        QSqlDatabase db;
        if (url.startsWith(QLatin1StringView("sqlite:"))) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("query"));
            db.setDatabaseName(url.mid(7));
            db.open();
        } else {
            db = connectTo(url, QStringLiteral("query"));
        }
        QSqlQuery q(db);
        if (!q.exec(sql))
            result = QStringLiteral("error: ") + q.lastError().text();
        else if (q.next())
            result = q.value(0).toString();
    }
    // The next call uses the same connection name, so it has to be free again.
    QSqlDatabase::removeDatabase(QStringLiteral("query"));
    return result;
}

} // namespace quillmere::test
