#pragma once
// The one way tests start a real quillmere-server: the stores' and the application's tests
// (LocalTaskServer, SQLite in a folder of its own) and the server's own suite (ServerProcess, on
// whichever database the suite runs).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace quillmere::test {

QString serverBinary();

// A quillmere-server process on a free loopback port. Its standard error goes to a file, so that
// however much it writes it never blocks on a pipe nobody reads, and so that it can be shown when
// the process ends where it should not have. It is killed when the thread that started it ends,
// so start it from the test's own thread.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();
    // Starts it and waits for its "listening on" line; false (with a reason) when it does not come.
    bool start(const QString &databaseUrl, const QStringList &extraArguments = {});
    int port() const { return m_port; }
    QUrl url() const;
    qint64 pid() const { return m_process.processId(); }
    QString failure() const { return m_failure; }
    // SIGTERM and wait; returns the exit code, or -1 when it did not exit normally.
    int terminate();
    void kill();
    // Everything it has written to standard error so far.
    QByteArray standardError() const;
    // True once it has ended other than through terminate() or kill().
    bool endedUnexpectedly();
    // How it ended (exit code or signal) and the end of its standard error, for failure messages.
    QString report();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    bool m_stopRequested = false;
    QString m_failure;
};

// A real quillmere-server with a fresh SQLite database of its own.
class LocalTaskServer {
public:
    // `extraArguments` go after the address and database (e.g. a short token lifetime).
    bool start(const QStringList &extraArguments = {});
    QUrl url() const { return m_process.url(); }
    ServerProcess &process() { return m_process; }
    static QString binaryPath() { return serverBinary(); }

private:
    QTemporaryDir m_dir; // outlives the process, which holds the database open
    ServerProcess m_process;
};

// The HTTP status of a GET of `path` (with its query) on `server` with `token` (-1: no answer), through a network
// manager of its own, so that asking changes nothing in the client under test.
int httpStatus(const QUrl &server, const QString &path, const QString &token = {});

} // namespace quillmere::test
