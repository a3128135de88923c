#pragma once
// HTTP calls, raw connections and databases for the server's own suite; its server processes
// are the rig's (task_server.h).

#include "task_server.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QList>

#include <string>
#include <utility>

namespace quillmere::test {

// One answer of the server.
struct Reply {
    int status = -1; // -1: no answer (connection refused or broken)
    QByteArray body;
    QByteArray contentType;
    QByteArray headers; // the raw head, for answers read with callFrom

    QJsonValue json() const;
    // The "error" text of an error answer, empty when there is none.
    QString error() const;
};

// A blocking HTTP call to 127.0.0.1:port. An empty token sends no Authorization header.
Reply call(int port, const char *method, const std::string &path, const QByteArray &body = {},
           const QString &token = {}, const QByteArray &authorization = {});

// A raw TCP connection, for what an HTTP library will not do: send a head slowly, stream a
// chunked body, leave a connection idle, or come from another loopback address (127.0.0.0/8 is
// all local, so each address stands for another client). Every wait is bounded.
class RawConnection {
public:
    RawConnection() = default;
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;
    RawConnection(RawConnection &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_pending(std::move(other.m_pending)) {}
    ~RawConnection();
    bool open(int port, const char *sourceAddress = "127.0.0.1");
    // false once the server has closed the connection.
    bool send(const QByteArray &bytes);
    // One answer: the head and as much body as its Content-Length says. Empty when none came
    // within the time (or the connection closed first).
    QByteArray readResponse(int timeoutMs = 10000);
    // Waits up to `timeoutMs` for the server to close the connection; true when it did.
    bool waitClosed(int timeoutMs);
    void close();
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    QByteArray m_pending;
};

// The status of a raw answer, -1 when there is none.
int statusOf(const QByteArray &response);
// A header's value in a raw answer (name case-insensitive).
QByteArray headerOf(const QByteArray &response, const QByteArray &name);
// The body of a raw answer.
QByteArray bodyOf(const QByteArray &response);
// One request from `sourceAddress` on a new connection ("Connection: close").
Reply callFrom(int port, const char *sourceAddress, const char *method, const std::string &path,
               const QByteArray &body = {}, const QList<QByteArray> &headers = {});

// Resident and peak memory of a process in KiB, from /proc.
qint64 residentKiB(qint64 pid);
qint64 peakResidentKiB(qint64 pid);
// Starts the peak over from the present figure (Linux: /proc/PID/clear_refs).
bool resetPeakResident(qint64 pid);

// Which database the suite runs on (QUILLMERE_TEST_BACKEND: sqlite or postgresql) and fresh,
// empty databases on it.
class Backend {
public:
    Backend();
    bool isPostgres() const { return m_postgres; }
    QString error() const { return m_error; }
    // A new empty database; the returned URL goes to --database.
    QString freshDatabase();
    // PRAGMA integrity_check for SQLite; PostgreSQL has no such whole-database check, so it
    // answers "ok" once the database accepts a connection and a query.
    QString integrityCheck(const QString &url);
    // Runs one statement on a database the server uses; the first column of the first row (or
    // the error text, prefixed with "error: ").
    QString query(const QString &url, const QString &sql);

private:
    bool m_postgres = false;
    QString m_adminUrl;
    QString m_error;
    QTemporaryDir m_dir;
    int m_count = 0;
};

} // namespace quillmere::test
