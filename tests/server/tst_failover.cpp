// quillmere-server on a PostgreSQL primary and a synchronous standby (pg_pair.sh): it finds the
// writable one among several hosts, replaces connections the database dropped, answers 503 when a
// COMMIT's outcome is unknown, and follows a promotion of the standby without a restart.
#include "server_harness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillmere::test;

namespace {

// QJsonDocument takes an object or an array at its top, so the value goes into an array and the
// two brackets are cut off again: {"a":1} is written as [{"a":1}], and mid(1).chopped(1) leaves
// {"a":1}.
QByteArray json(const QJsonValue &v) {
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// The password is fixed, so newAccount can send the same body to register and to log in.
QByteArray credentials(const QString &name) {
    return json(QJsonObject{{"Username", name}, {"Password", "password-1"}});
}

// The name is the one thing that varies, so followsPromotion can recognise each write by it
// afterwards.
QByteArray taskList(const QString &name) {
    return json(QJsonArray{QJsonObject{{"name", name}, {"id", QJsonValue::Null}, {"content", ""}, {"level", 1},
                                       {"subtasks", QJsonValue::Null}, {"createTime", QJsonValue::Null},
                                       {"completeTime", QJsonValue::Null}, {"owner", QJsonValue::Null},
                                       {"status", 0}, {"index", 1}, {"color", "4294198070"},
                                       {"startTime", QJsonValue::Null}}});
}

// A missing or unreadable file gives the same empty string as a blank one; initTestCase relies on
// that, since no "skip" text means the tests run. Trimming takes off a final newline, which would
// otherwise end up inside an address.
QString readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// A TCP relay between the server and PostgreSQL that can cut the connection at the next COMMIT
// the server sends, after passing it on (the database commits, the answer is lost) or before
// (nothing commits). The one thing a real database will not do on request.
class CommitCutter {
public:
    // None is both the idle state and the sign that a cut has happened: run() goes back to it
    // after cutting, and fired() tests for it.
    enum class Cut { None, AfterCommit, BeforeCommit };

    // The socket listens and m_port is known before the constructor returns, so a server can be
    // started on port() at once; connections made before the thread first polls wait in the
    // backlog.
    explicit CommitCutter(int targetPort) : m_target(targetPort) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing leaves the port at 0, which lets the kernel pick a free one; getsockname below
        // reads back which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            qFatal("relay: cannot listen");
        m_port = ntohs(a.sin_port);
        // Started last, since run() uses the listener and m_port is a plain int that must not
        // change once the thread exists.
        m_thread = std::thread([this] { run(); });
    }
    // The poll in run() waits 50 ms at most, so m_stop is soon seen. The join comes before the
    // close because the thread polls the listener; run() closes the relayed connections itself.
    ~CommitCutter() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // One shot, used up by the next COMMIT on whichever relayed connection sends it. Arm it after
    // the setup, or the commits of registering an account may take it.
    void arm(Cut cut) { m_cut = cut; }
    // Also true before the first arm(), so it tells something only after one.
    bool fired() const { return m_cut == Cut::None; }

private:
    struct Pair {
        int client;
        int server;
    };

    // A single thread serves all connections. Each round polls the listener and both ends of each
    // pair, reads at most one buffer from each end, and collects in kept the pairs that go on to
    // the next round.
    void run() {
        std::vector<Pair> pairs;
        while (!m_stop) {
            // Index 0 is the listener. Pair i follows at 1 + 2i for its client end and 2 + 2i for
            // its server end, so pair 2 has entries 5 and 6; the loop below counts on this layout.
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const Pair &p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            std::vector<Pair> kept;
            for (size_t i = 0; i < pairs.size(); ++i) {
                const Pair p = pairs[i];
                bool open = true;
                // The client's end comes first, and a pair cut there is not read on its other end,
                // so the database's answer to a cut COMMIT is not passed back.
                for (int side = 0; side < 2 && open; ++side) {
                    const pollfd &f = fds[1 + 2 * i + side];
                    // poll reports POLLHUP and POLLERR without being asked. Letting them through
                    // makes read() return 0 or -1, which ends the pair.
                    if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[65536];
                    const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    const int to = side == 0 ? p.server : p.client;
                    // Read once, so the tests below agree on one value. The pattern is 'Q', a
                    // four-byte length of 11 (the length itself and the seven bytes of COMMIT with
                    // its NUL), then the word. The explicit size keeps the NULs inside the
                    // literal, and the literal is split because the C of COMMIT would otherwise be
                    // read as part of the \x escape.
                    const Cut cut = m_cut;
                    // A simple-protocol query: 'Q', length, "COMMIT\0".
                    const bool commit = side == 0 && cut != Cut::None &&
                                        QByteArray::fromRawData(buffer, n).contains(QByteArray("Q\0\0\0\x0b" "COMMIT", 11));
                    if (commit && cut == Cut::BeforeCommit) {
                        // The query is dropped, so the database sees the connection end with the
                        // transaction still open and rolls it back.
                        open = false;
                    } else if (::write(to, buffer, size_t(n)) != n) {
                        // A short write ends the pair, since the rest of the buffer is not kept
                        // for a later round.
                        open = false;
                    } else if (commit) {
                        // Let the database take it in before the line goes dead.
                        ::usleep(200'000);
                        open = false;
                    }
                    // Reset before the sockets are closed below, so fired() is already true when
                    // the server notices the break and answers its client.
                    if (commit)
                        m_cut = Cut::None;
                }
                if (open) {
                    kept.push_back(p);
                } else {
                    ::shutdown(p.client, SHUT_RDWR);
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            // Accepted after the loop, because fds was built before the new pair existed and has
            // no entries for it.
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in t{};
                t.sin_family = AF_INET;
                t.sin_port = htons(quint16(m_target));
                inet_pton(AF_INET, "127.0.0.1", &t.sin_addr);
                // When PostgreSQL cannot be reached the accepted end is closed as well, so the
                // server sees a dropped connection instead of silence.
                if (::connect(server, reinterpret_cast<sockaddr *>(&t), sizeof t) == 0) {
                    kept.push_back({client, server});
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            pairs.swap(kept);
        }
        for (const Pair &p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
    }

    int m_target;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    // Changed from both threads: arm() sets it in the test's, run() resets it in the relay's.
    std::atomic<Cut> m_cut{Cut::None};
    std::thread m_thread;
};

struct Account {
    QString name;
    QString token;
};

} // namespace

// Qt Test runs the slots in the order they are declared, and followsPromotion has to stay the
// last. The tests share one PostgreSQL pair and one database; each starts its own server process
// and, where it writes, its own account.
class TestFailover : public QObject {
    Q_OBJECT

private:
    // The folder where the pair's script leaves its addresses or a reason to skip; the promote
    // command gets it too.
    QString m_state;
    QString m_skip;
    QString m_hosts;      // both hosts, read-write wanted
    QString m_primaryUrl; // each alone, for checking by hand
    QString m_standbyUrl;
    QString m_database;
    Backend m_backend;
    // Numbers the accounts, so that names differ within the shared database.
    int m_accounts = 0;

    static QString withDatabase(const QString &url, const QString &db) {
        const qsizetype slash = url.indexOf(u'/', url.indexOf(QLatin1StringView("://")) + 3);
        const qsizetype query = url.indexOf(u'?');
        return url.left(slash + 1) + db + (query >= 0 ? url.mid(query) : QString());
    }

    QString sql(const QString &url, const QString &statement) {
        return m_backend.query(withDatabase(url, m_database), statement);
    }

    // Registers and logs in. A failed login yields an empty token, so the one check below covers
    // it; qFatal is used because QVERIFY returns without a value and cannot stand in a function
    // that returns one.
    Account newAccount(const ServerProcess &server) {
        Account a;
        a.name = QStringLiteral("fo%1-%2").arg(++m_accounts).arg(QCoreApplication::applicationPid());
        const Reply reg = call(server.port(), "POST", "/Login/register", credentials(a.name));
        const Reply login = call(server.port(), "POST", "/login", credentials(a.name));
        a.token = login.json()[u"token"].toString();
        if (reg.status != 200 || a.token.isEmpty())
            qFatal("account setup failed: %d %d", reg.status, login.status);
        return a;
    }

    // Goes through callFrom, which takes extra header lines and also keeps the answer's head,
    // where commitWithoutAnswerIs503 looks for Retry-After.
    Reply keyedPoints(const ServerProcess &server, const Account &a, const QByteArray &key, int amount) {
        return callFrom(server.port(), "127.0.0.1", "POST", "/Reward/points", QByteArray::number(amount),
                        {"Authorization: Bearer " + a.token.toLatin1(), "Idempotency-Key: " + key});
    }

    // A failed read gives -1, so it cannot be taken for a balance of zero.
    qint64 points(const ServerProcess &server, const Account &a) {
        const Reply r = call(server.port(), "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, a.token);
        return r.status == 200 ? qint64(r.json()[u"user"][u"points"].toDouble()) : -1;
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(serverBinary()), "build quillmere-server first");
        m_state = qEnvironmentVariable("QUILLMERE_TEST_PG_PAIR");
        QVERIFY2(!m_state.isEmpty(), "QUILLMERE_TEST_PG_PAIR names no state folder (see CMakeLists.txt)");
        m_skip = readFile(m_state + QStringLiteral("/skip"));
        // QSKIP in initTestCase skips the whole class, so machines without PostgreSQL do not
        // report failures.
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL to fail over: ") + m_skip));
        const QString hosts = readFile(m_state + QStringLiteral("/url"));
        m_primaryUrl = readFile(m_state + QStringLiteral("/primary_url"));
        m_standbyUrl = readFile(m_state + QStringLiteral("/standby_url"));
        QVERIFY2(!hosts.isEmpty() && !m_primaryUrl.isEmpty(), "the PostgreSQL pair did not start");
        // One database for the whole test; the standby receives it with everything else.
        m_database = QStringLiteral("quillmere_failover_%1").arg(QCoreApplication::applicationPid());
        // A statement that succeeds without rows gives an empty string, while a failure gives text
        // starting with "error: ", so comparing with an empty string checks for success.
        QCOMPARE(m_backend.query(m_primaryUrl, QStringLiteral("CREATE DATABASE ") + m_database), QString());
        m_hosts = withDatabase(hosts, m_database);
        // A commit waits for the standby to have it on disk, not to have replayed it: a server
        // that asks the standby first must not find the database missing there.
        QDeadlineTimer replayed(60'000);
        // Error text differs from "1" just as a count of 0 does, so a standby that cannot answer
        // yet is asked again every 50 ms, for up to a minute.
        while (m_backend.query(m_standbyUrl, QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'")
                                                 .arg(m_database)) != QLatin1StringView("1") &&
               !replayed.hasExpired())
            QThread::msleep(50);
        QVERIFY2(!replayed.hasExpired(), "the standby did not replay the new database");
    }

    // Whatever the order of the hosts and the form of the address, the server writes to the
    // primary; a bad address is refused at start with a message.
    void findsTheWritableHost_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("standby listed first") << "url-standby-first";
        QTest::newRow("key/value form") << "keyvalue";
    }
    void findsTheWritableHost() {
        QFETCH(QString, form);
        const QUrl primary(m_primaryUrl), standby(m_standbyUrl);
        // Both forms list the standby's port first, so the server has to pass over a host that
        // accepts connections but no writes. Hosts and ports pair up by position.
        const QString url =
            form == QLatin1StringView("keyvalue")
                ? QStringLiteral("host=127.0.0.1,127.0.0.1 port=%1,%2 user=postgres dbname=%3"
                                 " target_session_attrs=read-write")
                      .arg(standby.port())
                      .arg(primary.port())
                      .arg(m_database)
                : QStringLiteral("postgresql://postgres@127.0.0.1:%1,127.0.0.1:%2/%3?target_session_attrs=read-write")
                      .arg(standby.port())
                      .arg(primary.port())
                      .arg(m_database);
        ServerProcess server;
        QVERIFY2(server.start(url), qPrintable(server.failure()));
        const Account a = newAccount(server);
        QCOMPARE(keyedPoints(server, a, "find-1", 3).status, 200);
        QCOMPARE(points(server, a), 3);
        QCOMPARE(server.terminate(), 0);
    }

    // Each row gives an address and a fragment of the message expected for it; the wording around
    // the fragment is free to change.
    void refusesBadAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty host in list") << "postgresql://u@127.0.0.1:1,/db" << "host is empty";
        QTest::newRow("port not a number") << "postgresql://u@127.0.0.1:x,127.0.0.1:2/db" << "port must be";
        QTest::newRow("port out of range") << "postgresql://u@127.0.0.1:70000/db" << "port must be";
        QTest::newRow("ports and hosts differ") << "host=a,b,c port=1,2 dbname=d" << "one PostgreSQL port for every host";
        QTest::newRow("unclosed quote") << "host=a dbname='d" << "not closed";
        QTest::newRow("no host") << "dbname=d user=u" << "no host";
        QTest::newRow("semicolon in a value") << "host=a sslmode=re;quire" << "cannot hold ';'";
        QTest::newRow("odd setting name") << "postgresql://u@h/db?Bad-Key=1" << "setting's name";
    }
    // Run with a plain QProcess, since here the start has to fail. A server that accepted the
    // address would keep running and miss the 30 second limit.
    void refusesBadAddresses() {
        QFETCH(QString, url);
        QFETCH(QString, message);
        QProcess p;
        p.start(serverBinary(), {"--port", "0", "--database", url});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY2(p.readAllStandardOutput().isEmpty(), "it must not have started listening");
    }

    // The database dropped every connection of the pool (a restart, pg_terminate_backend): the
    // next requests run on fresh ones, each write once, and nothing answers 500.
    void replacesDroppedConnections() {
        ServerProcess server;
        QVERIFY2(server.start(m_hosts, {"--db-connections", "4"}),
                 qPrintable(server.failure()));
        const Account a = newAccount(server);
        // Fill the pool: concurrent requests each hold a connection, then leave it idle.
        std::vector<std::thread> threads;
        // The requests must overlap to make the pool open several connections; one after another
        // they could all share a single one.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int j = 0; j < 5; ++j)
                    call(server.port(), "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, a.token);
            });
        for (std::thread &t : threads)
            t.join();
        // The query's own connection is left out, as ending it would lose the count. sql()
        // connects to the test's database, so current_database() confines the kill to that.
        const QString killed = sql(m_primaryUrl, QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                                                " WHERE datname = current_database()"
                                                                " AND pid <> pg_backend_pid()"));
        // Two are enough, as the threads may not all have overlapped. Error text converts to 0 and
        // fails here too, with the text shown.
        QVERIFY2(killed.toInt() >= 2, qPrintable(killed));
        for (int i = 1; i <= 3; ++i) {
            const Reply r = call(server.port(), "POST", "/FocusItem/list", taskList(QStringLiteral("after %1").arg(i)),
                                 a.token);
            QVERIFY2(r.status == 200, qPrintable(QStringLiteral("status %1; %2").arg(r.status).arg(server.report())));
        }
        QCOMPARE(keyedPoints(server, a, "drop-1", 2).status, 200);
        QCOMPARE(points(server, a), 2);
        // Exactly three: a lost write would give fewer, a write run again on a fresh connection
        // more.
        QCOMPARE(sql(m_primaryUrl, QStringLiteral("SELECT count(*) FROM todos t JOIN users u ON u.id = t.owner"
                                                  " WHERE u.name = '%1'")
                                       .arg(a.name)),
                 QStringLiteral("3"));
        QVERIFY2(!server.standardError().contains("internal error"), server.standardError().constData());
        QCOMPARE(server.terminate(), 0);
    }

    // The connection breaks around COMMIT. Sent and lost: the write happened but the server cannot
    // know, so it answers 503 with Retry-After, and the client's retry with its key gets the
    // stored answer without a second write. Not sent: 503 as well, and nothing was written.
    void commitWithoutAnswerIs503() {
        CommitCutter relay(QUrl(m_primaryUrl).port());
        // Declared after the relay and so destroyed before it, which keeps the database reachable
        // for as long as the server object lives.
        ServerProcess server;
        QVERIFY2(server.start(QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(relay.port()).arg(m_database)),
                 qPrintable(server.failure()));
        const Account a = newAccount(server);
        QCOMPARE(points(server, a), 0);

        // From here the next COMMIT is cut; the account's own commits are already through.
        relay.arm(CommitCutter::Cut::AfterCommit);
        const Reply lost = keyedPoints(server, a, "cut-after", 5);
        // Shows that the 503 came with the planned cut and not from some other trouble.
        QVERIFY(relay.fired());
        QCOMPARE(lost.status, 503);
        QVERIFY2(!headerOf(lost.headers + "\r\n\r\n", "Retry-After").isEmpty(), lost.headers.constData());
        const Reply retry = keyedPoints(server, a, "cut-after", 5);
        QCOMPARE(retry.status, 200);
        // The balance stored with the key. A second run of the write would have answered 10.
        QCOMPARE(retry.body, QByteArray("5"));
        QCOMPARE(points(server, a), 5);

        relay.arm(CommitCutter::Cut::BeforeCommit);
        const Reply unsent = keyedPoints(server, a, "cut-before", 7);
        QVERIFY(relay.fired());
        QCOMPARE(unsent.status, 503);
        QCOMPARE(points(server, a), 5);
        // The lost attempt left no key behind, so the retry does run: 5 + 7 = 12.
        QCOMPARE(keyedPoints(server, a, "cut-before", 7).body, QByteArray("12"));

        // Without a key as well: never a 200 for a write whose COMMIT went unanswered.
        relay.arm(CommitCutter::Cut::AfterCommit);
        const Reply plain = call(server.port(), "POST", "/Reward/points", "1", a.token);
        QVERIFY(relay.fired());
        QCOMPARE(plain.status, 503);
        // The database did commit the point, 12 + 1 = 13, although the client was told 503.
        // Without a key, sending it again would add another.
        QCOMPARE(points(server, a), 13);
        QCOMPARE(server.terminate(), 0);
    }

    // Last, since it takes the primary away: SIGKILL to the primary, the standby promoted, and
    // the same server process keeps taking writes; every write it acknowledged is on the new
    // primary, and no request got a 500.
    void followsPromotion() {
        ServerProcess server;
        QVERIFY2(server.start(m_hosts, {"--db-connections", "4"}), qPrintable(server.failure()));
        const qint64 pid = server.pid();
        const Account a = newAccount(server);
        QSet<QString> acknowledged;
        int next = 0;
        // Each attempt gets a new name, even after a 503, so a write whose outcome is unknown
        // cannot be mistaken for a later acknowledged one.
        const auto write = [&]() -> int {
            const QString name = QStringLiteral("w%1").arg(++next);
            const Reply r = call(server.port(), "POST", "/FocusItem/list", taskList(name), a.token);
            if (r.status == 200)
                acknowledged.insert(name);
            return r.status;
        };
        // These go to the old primary, so the check at the end covers writes that reached the new
        // one by replication.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(write(), 200);

        QProcess promote;
        promote.start(QStringLiteral("bash"), {QStringLiteral(QUILLMERE_PG_PAIR_SCRIPT), QStringLiteral("promote"), m_state});
        QVERIFY(promote.waitForStarted(10000));
        // Writes go on while the primary dies and the standby takes over.
        QDeadlineTimer deadline(120'000);
        int refused = 0, afterPromotion = 0;
        while (!deadline.hasExpired() && afterPromotion < 5) {
            const int status = write();
            QVERIFY2(status == 200 || status == 503, qPrintable(QStringLiteral("status %1").arg(status)));
            if (status == 503)
                ++refused;
            // Successes count once the script has ended, since earlier ones may still have come
            // from the old primary.
            if (promote.state() == QProcess::NotRunning) {
                QCOMPARE(promote.exitCode(), 0);
                if (status == 200)
                    ++afterPromotion;
            } else {
                // Besides spacing out the writes, this lets QProcess notice that the script has
                // ended; no event loop runs here to do so.
                promote.waitForFinished(100);
            }
        }
        QVERIFY2(afterPromotion == 5, qPrintable(QStringLiteral("writes did not come back; 503 answers: %1; %2")
                                                     .arg(refused)
                                                     .arg(server.report())));
        QCOMPARE(server.pid(), pid);
        QVERIFY(!server.endedUnexpectedly());
        // Every acknowledged write is on the promoted standby.
        const QJsonArray items = QJsonDocument::fromJson(
                                     call(server.port(), "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, a.token).body)
                                     .object()[u"items"]
                                     .toArray();
        QSet<QString> stored;
        for (const QJsonValue &item : items)
            stored.insert(item[u"name"].toString());
        // Checked in one direction: a write answered with 503 may be stored as well, and that is
        // allowed.
        for (const QString &name : acknowledged)
            QVERIFY2(stored.contains(name), qPrintable(name + QStringLiteral(" was acknowledged and is gone")));
        // Asked at the standby's own address; "false" means that it now runs as a primary.
        QCOMPARE(sql(m_standbyUrl, QStringLiteral("SELECT pg_is_in_recovery()")), QStringLiteral("false"));
        QCOMPARE(server.terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFailover)
#include "tst_failover.moc"
