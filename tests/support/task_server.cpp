/*
 * Runs the real server binary as a child process and deals with it from outside, through its
 * standard output, signals and HTTP. start() lets the system choose the port and learns it from
 * the first line printed; until then m_port is 0 and url() is empty. terminate() and kill() set
 * m_stopRequested before they signal the process, which lets endedUnexpectedly() tell a requested
 * end from a crash. The destructor uses that to log a report, so a server that died during a test
 * leaves a trace.
 */
#include "task_server.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <csignal>
#include <cstring>

#include <sys/prctl.h>

namespace quillmere::test {

QString serverBinary() { return QStringLiteral(QUILLMERE_BINARY_DIR "/bin/quillmere-server"); }

ServerProcess::ServerProcess() {
    // A file cannot fill up like a pipe nobody reads, and report() can still read it once the
    // process is gone; each start truncates it.
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("stderr")));
    // A test that crashes or is killed runs no destructor; its servers must not live on, holding
    // ports and database connections, into the next run.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

ServerProcess::~ServerProcess() {
    // Asked before the kill below, which would itself look like an unexpected end.
    if (endedUnexpectedly())
        qWarning("quillmere-server (port %d) %s", m_port, qPrintable(report()));
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl ServerProcess::url() const {
    return m_port > 0 ? QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)) : QUrl();
}

bool ServerProcess::start(const QString &databaseUrl, const QStringList &extraArguments) {
    m_port = 0;
    m_stopRequested = false;
    m_failure.clear();
    m_process.setProgram(serverBinary());
    m_process.setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                       QStringLiteral("0"), QStringLiteral("--database"), databaseUrl} +
                           extraArguments);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_failure = QStringLiteral("did not start: ") + m_process.errorString();
        return false;
    }
    QByteArray out;
    // Bounded: at most 30 s for the line to appear.
    for (int i = 0; i < 300 && !out.contains('\n'); ++i) {
        if (m_process.state() == QProcess::NotRunning)
            break;
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    // Without a line break indexOf gives -1 and left(-1) is empty, so a half-printed port is not
    // accepted. A line ending in ":43127" gives port 43127.
    const QByteArray line = out.left(out.indexOf('\n'));
    const QByteArray prefix = "listening on http://127.0.0.1:";
    if (!line.startsWith(prefix)) {
        m_failure = QStringLiteral("no listening line; stdout: %1; %2").arg(QString::fromUtf8(out), report());
        return false;
    }
    m_port = line.mid(prefix.size()).toInt();
    return m_port > 0;
}

int ServerProcess::terminate() {
    // processId() is 0 once the process has gone, and kill(0, ...) would signal the whole
    // process group: the test itself and every other server.
    const qint64 pid = m_process.processId();
    if (pid <= 0) {
        qWarning("quillmere-server (port %d) was not running to be stopped: %s", m_port, qPrintable(report()));
        return -1;
    }
    m_stopRequested = true;
    ::kill(pid_t(pid), SIGTERM);
    // A death by signal counts as a failure too: the server has to handle SIGTERM and exit by
    // itself for its exit code to be returned.
    if (!m_process.waitForFinished(15000) || m_process.exitStatus() != QProcess::NormalExit) {
        qWarning("quillmere-server (port %d) did not stop cleanly: %s", m_port, qPrintable(report()));
        return -1;
    }
    return m_process.exitCode();
}

void ServerProcess::kill() {
    m_stopRequested = true;
    m_process.kill(); // SIGKILL
    m_process.waitForFinished(10000);
}

QByteArray ServerProcess::standardError() const {
    QFile file(m_dir.filePath(QStringLiteral("stderr")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ServerProcess::endedUnexpectedly() {
    // A port of 0 means start() has not succeeded; its own errors go to m_failure.
    if (m_stopRequested || m_port == 0)
        return false;
    // Without an event loop the process's end is only noticed when asked for.
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForFinished(0);
    return m_process.state() == QProcess::NotRunning;
}

QString ServerProcess::report() {
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForFinished(0);
    QString how;
    if (m_process.state() != QProcess::NotRunning) {
        how = QStringLiteral("is still running (pid %1)").arg(m_process.processId());
    } else if (m_process.exitStatus() == QProcess::CrashExit) {
        // After a crash exit, exitCode() holds the signal number on Unix: 11 reads "signal 11
        // (SIGSEGV)", an unknown one ends in "SIG?".
        const int signal = m_process.exitCode();
        const char *name = sigabbrev_np(signal);
        how = QStringLiteral("was killed by signal %1 (SIG%2)").arg(signal).arg(QLatin1StringView(name ? name : "?"));
    } else {
        how = QStringLiteral("exited with code %1").arg(m_process.exitCode());
    }
    // The end is where a crash report or the last complaint is.
    constexpr qsizetype kShown = 16 * 1024;
    // 20 KiB of output is cut to its last 16 KiB and marked "(end)"; shorter output is shown
    // whole.
    const QByteArray err = standardError();
    return how + QStringLiteral("; standard error%1:\n").arg(err.size() > kShown ? QStringLiteral(" (end)") : QString()) +
           QString::fromUtf8(err.right(kShown));
}

bool LocalTaskServer::start(const QStringList &extraArguments) {
    // The path is fixed per object, so a second start() is given the same database file.
    if (m_process.start(QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("server.sqlite")), extraArguments))
        return true;
    qWarning("quillmere-server did not start: %s", qPrintable(m_process.failure()));
    return false;
}

// Blocks in a nested event loop for about 30 seconds at most. An HTTP error such as 404 is
// returned as its number; -1 means no status arrived, as with a refused connection.
int httpStatus(const QUrl &server, const QString &path, const QString &token) {
    QNetworkAccessManager network;
    QNetworkRequest request(server.resolved(QUrl(path)));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    delete reply;
    return status.isValid() ? status.toInt() : -1;
}

} // namespace quillmere::test
