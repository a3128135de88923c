// The server serves a listening socket handed over by a service manager (LISTEN_PID, LISTEN_FDS,
// descriptor 3), as systemd's socket activation starts it, and refuses one it cannot serve.
#include "task_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the server with a chosen descriptor as its number 3 and with chosen LISTEN_ variables,
// then judges it by its output files, its HTTP answers and its exit code. LoopbackSocket supplies
// the sockets and HandedServer runs the process. A test calls start first, then either
// listeningPort, requests and terminate for a server that should run, or exitCode for one that
// should refuse. The port the server prints shows whether it took the handed socket or opened its
// own.
extern char **environ;

using namespace quillmere::test;

namespace {

// A TCP socket on a free loopback port; listening unless told otherwise.
struct LoopbackSocket {
    // The port stays 0 when binding fails, so a port above 0 shows that the socket is bound.
    int fd = -1;
    int port = 0;
    explicit LoopbackSocket(bool listening = true) {
        // Close-on-exec keeps these sockets out of the started server, apart from the one
        // deliberately duplicated to descriptor 3.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at 0, which makes the kernel pick a free one; getsockname then tells
        // which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        // Without this call the socket is bound but accepts no connections, the state that the "a
        // socket not listening" row needs.
        if (listening)
            ::listen(fd, 16);
    }
    ~LoopbackSocket() {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    LoopbackSocket(const LoopbackSocket &) = delete;
    LoopbackSocket &operator=(const LoopbackSocket &) = delete;
};

// quillmere-server started as a service manager starts it: `handed` becomes its descriptor 3,
// LISTEN_FDS is `count` and LISTEN_PID its own process id, or `listenPid` when given. A shell
// sets LISTEN_PID, since only the started process knows its id, and then becomes the server.
class HandedServer {
public:
    // Ends a server that is still running when a failed check leaves the test early. Once hasEnded
    // has collected the process, m_pid is -1, so a process id that may have been reused is not
    // signalled.
    ~HandedServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // True means only that the shell was started, not that the server came up. The caller keeps
    // ownership of handed, and an empty listenPid stands for the server's own process id.
    bool start(int handed, const QByteArray &count, const QByteArray &listenPid,
               const QStringList &arguments) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const QByteArray out = QFile::encodeName(m_dir.filePath(QStringLiteral("stdout")));
        const QByteArray err = QFile::encodeName(m_dir.filePath(QStringLiteral("stderr")));
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Moved off descriptor 3 first: a descriptor duplicated onto itself would keep its
        // close-on-exec flag.
        int moved = -1;
        if (handed == 3) {
            // Takes the lowest free descriptor from 10 upwards. The copy is itself close-on-exec,
            // so the server ends up with number 3 alone.
            moved = ::fcntl(handed, F_DUPFD_CLOEXEC, 10);
            handed = moved;
        }
        if (handed >= 0)
            posix_spawn_file_actions_adddup2(&actions, handed, 3); // clears close-on-exec

        std::vector<QByteArray> environment;
        // Variables from a service manager that started the test run itself must not reach the
        // server beside the ones set here.
        for (char **variable = environ; *variable; ++variable) {
            if (!QByteArray(*variable).startsWith("LISTEN_"))
                environment.emplace_back(*variable);
        }
        environment.push_back("LISTEN_FDS=" + count);
        environment.push_back("HANDED_PID=" + listenPid);
        environment.push_back("XDG_DATA_HOME=" + QFile::encodeName(m_dir.path()));
        std::vector<char *> envp;
        // The pointers are taken after the last entry is added, and environment has to live until
        // posix_spawn has read them.
        for (QByteArray &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        // The argument after the script becomes $0, here the server's path, and the rest become
        // $@. With HANDED_PID=1 the server sees LISTEN_PID=1; with an empty one, $$ gives the
        // shell's own id, which stays right because exec keeps the process id.
        std::vector<QByteArray> argumentBytes{
            "/bin/sh", "-c",
            "LISTEN_PID=${HANDED_PID:-$$}; export LISTEN_PID; unset HANDED_PID; exec \"$0\" \"$@\"",
            QFile::encodeName(serverBinary())};
        argumentBytes.emplace_back("--database");
        argumentBytes.push_back("sqlite:" + QFile::encodeName(m_dir.filePath(QStringLiteral("db.sqlite"))));
        for (const QString &argument : arguments)
            argumentBytes.push_back(argument.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &argument : argumentBytes)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        const int spawned = posix_spawn(&m_pid, "/bin/sh", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own duplicate by now, so the parent's temporary copy can go.
        if (moved >= 0)
            ::close(moved);
        return spawned == 0;
    }

    // The port of its "listening on http://127.0.0.1:PORT" line; 0 when it ended without one.
    int listeningPort() {
        const QByteArray prefix = "listening on http://127.0.0.1:";
        for (int i = 0; i < 600; ++i) { // bounded: 60 s
            const QByteArray out = read(QStringLiteral("stdout"));
            // Waits for the whole line, since a partial read could cut the port short. The prefix
            // has 30 characters, so for port 40123 the newline is at index 35 and the 5 characters
            // between are the number.
            if (out.contains('\n'))
                return out.startsWith(prefix)
                           ? out.mid(prefix.size(), out.indexOf('\n') - prefix.size()).toInt()
                           : 0;
            // A process that has ended will write no line, so there is no point in waiting out the
            // minute.
            if (hasEnded())
                return 0;
            QTest::qWait(100);
        }
        return 0;
    }

    // Waits for it to end by itself; its exit code, or -1.
    int exitCode() {
        for (int i = 0; i < 600 && !hasEnded(); ++i) // bounded: 60 s
            QTest::qWait(100);
        // A timeout and a death by signal both give -1. A 0 from terminate therefore means that
        // the server handled SIGTERM and exited by itself.
        return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

    // SIGTERM, and its exit code.
    int terminate() {
        ::kill(m_pid, SIGTERM);
        return exitCode();
    }

    QByteArray standardError() { return read(QStringLiteral("stderr")); }

private:
    bool hasEnded() {
        // A process can be collected only once, so m_ended stops further waitpid calls and
        // m_status keeps the result. It also keeps the -1 in m_pid from reaching waitpid, where it
        // would mean any child.
        if (!m_ended && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_ended = true;
            m_pid = -1;
        }
        return m_ended;
    }
    // A file that cannot be opened reads as empty, which listeningPort takes as no output yet.
    QByteArray read(const QString &name) {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Removed only after the destructor's body has stopped the server, so the database and output
    // files are no longer in use by then.
    QTemporaryDir m_dir;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
};

QUrl loopback(int port) {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

} // namespace

class TestHandedSocket : public QObject {
    Q_OBJECT

private slots:
    void servesTheSocketItIsHanded() {
        LoopbackSocket handed;
        // --host and --port give way to the socket: the port named is taken, and binding it
        // would fail.
        LoopbackSocket taken;
        QVERIFY(handed.port > 0 && taken.port > 0);
        HandedServer server;
        QVERIFY(server.start(handed.fd, "1", {}, {"--port", QString::number(taken.port)}));
        // The handed socket's port in the server's own output shows that it serves that socket and
        // passed over --port.
        QCOMPARE(server.listeningPort(), handed.port);
        QCOMPARE(httpStatus(loopback(handed.port), QStringLiteral("/version")), 200);
        // A client that came and went leaves it serving the next.
        QCOMPARE(
            httpStatus(loopback(handed.port), QStringLiteral("/FocusItem/getmydataV2?TodayStr=20261214")),
            401);
        QCOMPARE(server.terminate(), 0);
    }

    void leavesASocketMeantForAnotherProcess() {
        LoopbackSocket handed;
        HandedServer server;
        // Process id 1 is never the server's own, so the socket is not meant for it, and --port 0
        // lets it open one on a free port.
        QVERIFY(server.start(handed.fd, "1", "1", {"--port", "0"}));
        const int port = server.listeningPort();
        QVERIFY2(port > 0 && port != handed.port, server.standardError());
        QCOMPARE(httpStatus(loopback(port), QStringLiteral("/version")), 200);
        QCOMPARE(server.terminate(), 0);
    }

    void refusesWhatItCannotServe_data() {
        // The rows name the kind of descriptor instead of its number, because the descriptors are
        // opened inside the test function, anew for each row.
        QTest::addColumn<QString>("handed");
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("a file") << "file" << QByteArray("1")
                                << QByteArray(
                                       "descriptor 3, handed over by the service manager, is not a socket");
        QTest::newRow("a socket not listening")
            << "unlistening" << QByteArray("1") << QByteArray("is not a listening TCP socket");
        // Only descriptor 3 is really handed over; the count of 2 alone must lead to the refusal.
        QTest::newRow("two sockets") << "listening" << QByteArray("2")
                                     << QByteArray("exactly one listening socket (LISTEN_FDS=2)");
        // LISTEN_FDS is set but empty here, which must be refused and not treated as if no socket
        // had been handed over.
        QTest::newRow("no count") << "listening" << QByteArray("")
                                  << QByteArray("exactly one listening socket (LISTEN_FDS=)");
    }

    void refusesWhatItCannotServe() {
        QFETCH(QString, handed);
        QFETCH(QByteArray, count);
        QFETCH(QByteArray, message);
        LoopbackSocket listening;
        LoopbackSocket unlistening(false);
        QFile file(QStringLiteral("/dev/null"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const int fd = handed == u"file"          ? file.handle()
                       : handed == u"unlistening" ? unlistening.fd
                                                  : listening.fd;
        HandedServer server;
        QVERIFY(server.start(fd, count, {}, {"--port", "0"}));
        // Waiting for the exit first also means that standard error is complete when it is
        // searched for the message.
        QCOMPARE(server.exitCode(), 1);
        QVERIFY2(server.standardError().contains(message), server.standardError());
    }
};

QTEST_GUILESS_MAIN(TestHandedSocket)
#include "tst_handed_socket.moc"
