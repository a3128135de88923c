#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace quillmere::test {

// One answer of the server.
struct Reply {
    int status = -1; // -1: no answer (connection refused or broken)
    QByteArray body;
    QByteArray contentType;

    QJsonValue json() const;
    // The "error" text of an error answer, empty when there is none.
    QString error() const;
};

// A blocking HTTP call to 127.0.0.1:port. An empty token sends no Authorization header.
Reply call(int port, const char *method, const std::string &path, const QByteArray &body = {},
           const QString &token = {}, const QByteArray &authorization = {});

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

private:
    bool m_postgres = false;
    QString m_adminUrl;
    QString m_error;
    QTemporaryDir m_dir;
    int m_count = 0;
};

// A quillmere-server process on a free port.
class ServerProcess {
public:
    ~ServerProcess();
    // Starts it and waits for its "listening on" line; false (with a reason) when it does not come.
    bool start(const QString &databaseUrl, const QStringList &extraArguments = {});
    int port() const { return m_port; }
    QString failure() const { return m_failure; }
    // SIGTERM and wait; returns the exit code, or -1 when it did not exit normally.
    int terminate();
    void kill();
    QByteArray standardError();

private:
    QProcess m_process;
    int m_port = 0;
    QString m_failure;
};

QString serverBinary();

} // namespace quillmere::test
