// Conformance of quillmere-server over real HTTP on loopback. The same cases run on SQLite and
// on PostgreSQL (QUILLMERE_TEST_BACKEND); see CMakeLists.txt.
#include "server_harness.h"

#include "models/my_data_response.h"
#include "support/clock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <zlib.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Login details of one registered user: the credentials to log in again, the bearer token sent
// with requests, and the id from the registration answer. The token is a snapshot. Once a case
// logs out, lets it expire or deletes its row, the copy here goes stale and nothing refreshes it.
// An id of 0 means the registration answer held no number under "id".
struct Account {
    QString name;
    QString password;
    QString token;
    qint64 id = 0;
};

// QJsonDocument takes only an array or an object at the top, so the value is wrapped in a
// one-element array and the brackets are cut off again: "x" becomes ["x"], and mid(1) with
// chopped(1) leaves "x". That lets one helper render bare strings and numbers as well as objects.
// Compact matters, because the indented form adds line breaks and spaces, and cutting one
// character at each end would no longer be enough.
QByteArray json(const QJsonValue &v) {
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// The body goes through json() so that quotes, control characters and non-ASCII text in a name are
// escaped or encoded properly. A name with a line feed or a NUL in it therefore arrives as valid
// JSON, and a refusal is about the name itself and not about a malformed body.
QByteArray credentials(const QString &name, const QString &password) {
    return json(QJsonObject{{"Username", name}, {"Password", password}});
}

// A task as a client would send it for creation, with null for what the server fills in, such as
// id, owner and createTime. A null completeTime, the default, makes it an open task, which the
// bundle of any day contains. With a completeTime it shows up only in the bundle of that day.
QJsonObject task(const QString &name, const QJsonValue &completeTime = QJsonValue::Null) {
    return QJsonObject{{"name", name},          {"id", QJsonValue::Null},  {"content", ""},
                       {"level", 1},            {"subtasks", QJsonValue::Null}, {"createTime", QJsonValue::Null},
                       {"completeTime", completeTime}, {"owner", QJsonValue::Null}, {"status", 0},
                       {"index", 1},            {"color", "4294198070"},   {"startTime", QJsonValue::Null}};
}

// Every key of every object, recursively.
void collectKeys(const QJsonValue &v, QSet<QString> &keys) {
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // The key is noted before its value is searched, so {"user":{"id":1}} gives both
            // "user" and "id". Strings, numbers and null match neither branch and end the
            // recursion.
            keys.insert(it.key());
            collectKeys(it.value(), keys);
        }
    } else if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            collectKeys(e, keys);
    }
}

// A gzip body inflated; null unless it is exactly one whole, valid gzip member (checksum and
// length included).
QByteArray gunzip(const QByteArray &gz) {
    // Zeroed on purpose: zlib reads the allocator fields and the input fields during
    // initialisation, and null allocators select its own malloc and free.
    z_stream z{};
    // Adding 16 to the window bits makes inflate accept gzip framing only and check the trailer,
    // so a body in zlib or raw deflate format counts as a failure. When initialisation fails there
    // is nothing to release, hence the early return without inflateEnd.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return {};
    // Empty but not null. A valid gzip member with no data in it then comes back as an empty
    // array, while null stays reserved for failure.
    QByteArray out(0, '\0');
    // The cast is needed because next_in is not a pointer to const by default. inflate reads the
    // input through it and does not write to it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    z.avail_in = uInt(gz.size());
    char buffer[65536];
    int rc = Z_OK;
    // One pass for each buffer of output. inflate answers Z_OK while it makes progress and
    // Z_STREAM_END once the trailer has been checked. A truncated body uses up its input, the next
    // call can make no progress and returns Z_BUF_ERROR, and so the loop ends instead of spinning.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out holds the room left over, so the difference is what this pass produced. The
        // last pass usually fills the buffer only in part.
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    // Bytes left in avail_in mean that something follows the gzip member, which counts as failure
    // just like a truncated or corrupt stream. The test has to read z before inflateEnd releases
    // its state.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? out : QByteArray();
}

// The bundle on a new connection, with `acceptEncoding` (none when empty); a gzip body comes
// back inflated (null when it does not inflate) and `gzip` says which it was.
Reply bundleWith(int port, const std::string &path, const QString &token, const QByteArray &acceptEncoding,
                 bool *gzip = nullptr) {
    QList<QByteArray> headers{"Authorization: Bearer " + token.toLatin1()};
    if (!acceptEncoding.isEmpty())
        headers << "Accept-Encoding: " + acceptEncoding;
    // The body arrives as it was on the wire. Whether to inflate it is decided from the
    // Content-Encoding header alone, so a plain body wrongly labelled as gzip turns into a null
    // body, which a caller can tell from an empty one.
    Reply r = callFrom(port, "127.0.0.1", "GET", path, {}, headers);
    const bool compressed = headerOf(r.headers + "\r\n\r\n", "Content-Encoding") == "gzip";
    if (compressed)
        r.body = gunzip(r.body);
    if (gzip)
        *gzip = compressed;
    return r;
}

// Takes its argument by value, so the caller's object keeps its time. Two answers that describe
// the same state can still differ in that stamp, and a direct comparison would fail on it.
QJsonObject withoutTime(QJsonObject o) {
    o.remove("time");
    return o;
}

// AddressSanitizer holds freed memory in quarantine instead of handing it back, so resident
// figures of a sanitized server say nothing about what the server itself keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentFiguresMean = false;
#else
// This is decided by how the test binary is compiled and is taken to hold for the server as well,
// so both have to be built with the same sanitizer setting. Cases that consult it still send their
// requests and check the answers, and skip only the memory figures.
constexpr bool kResidentFiguresMean = true;
#endif

// Accepts milliseconds or microseconds and no zone: 2026-12-14T10:11:12.123 and
// 2026-12-14T10:11:12.123456 match, while a trailing Z, an offset or four fraction digits do not.
// The anchors matter, since without them a stamp with a zone behind it would pass.
const QRegularExpression kServerStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$"));

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table of rows for the slot named before it. One server on one database serves many of the
// cases. They stay apart by registering accounts of their own and by connecting from different
// loopback addresses, because failed logins and registrations are counted per address. Cases that
// need other options, or that kill or stop the server, start a ServerProcess of their own, often
// on the same database.
class TestServer : public QObject {
    Q_OBJECT

private:
    // Declared before m_server so that it is destroyed after it: members go in reverse order, and
    // the server process works on a database obtained from this object.
    Backend m_backend;
    ServerProcess m_server;
    // Kept because extra servers are started on the same database, where they know the accounts
    // registered through the suite's server. Some cases also edit rows in it directly with SQL.
    QString m_databaseUrl;
    // Raised before each use in newAccount() and accountOn(), so no two names made by one helper
    // repeat within a run.
    int m_accounts = 0;
    // Set when the end of the server has been reported, so that it fails one case with its cause
    // and not each later one as well.
    bool m_serverEndReported = false;

    // Shorthand for a request to the suite's server. Cases that run their own server must use
    // call() or callFrom() with that server's port, or they would test the wrong process. The
    // default empty token is for routes that need none, such as login and registration.
    Reply req(const char *method, const std::string &path, const QByteArray &body = {}, const QString &token = {}) {
        return call(m_server.port(), method, path, body, token);
    }

    // Registers a user on the suite's server and logs in once, so the caller gets a working token.
    // The counter keeps names apart within a run and the process id keeps them apart between runs.
    // The password has non-ASCII letters, which sends UTF-8 through hashing and checking in each
    // case. Failure ends the whole program through qFatal, as a case cannot go on without an
    // account.
    Account newAccount() {
        Account a;
        a.name = QStringLiteral("user%1-%2").arg(++m_accounts).arg(QCoreApplication::applicationPid());
        a.password = QStringLiteral("pässwörd %1").arg(m_accounts);
        const Reply reg = req("POST", "/Login/register", credentials(a.name, a.password));
        if (reg.status != 200)
            qFatal("registration failed: %d %s; the server %s", reg.status, reg.body.constData(),
                   qPrintable(m_server.report()));
        // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, so the
        // cast back to an integer loses nothing for ids below that.
        a.id = qint64(reg.json().toObject().value("id").toDouble());
        const Reply login = req("POST", "/login", credentials(a.name, a.password));
        a.token = login.json().toObject().value("token").toString();
        if (login.status != 200 || a.token.isEmpty())
            qFatal("login failed: %d; the server %s", login.status, qPrintable(m_server.report()));
        return a;
    }

    // An account on another server process (with its own database).
    Account accountOn(int port) {
        Account a;
        a.name = QStringLiteral("other%1").arg(++m_accounts);
        a.password = QStringLiteral("password-1");
        const Reply reg = call(port, "POST", "/Login/register", credentials(a.name, a.password));
        // No status is checked here. A failed registration or login leaves an id of 0 or an empty
        // token, and the caller notices when its first request with that token is refused.
        a.id = qint64(reg.json()[u"id"].toDouble());
        a.token = call(port, "POST", "/login", credentials(a.name, a.password)).json()[u"token"].toString();
        return a;
    }

    // The default day is the one many cases complete their tasks on, and open tasks appear
    // whatever the day. An answer other than 200 comes back as an empty object, where arrays have
    // size 0 and numbers read as 0. A case that must tell a refusal from an empty account has to
    // use req() and look at the status.
    QJsonObject bundle(const Account &a, const std::string &day = "20261214") {
        const Reply r = req("GET", "/FocusItem/getmydataV2?TodayStr=" + day, {}, a.token);
        if (r.status != 200)
            return {};
        return r.json().toObject();
    }

    // The bundle without its time, for before/after comparisons.
    QJsonObject state(const Account &a) {
        QJsonObject b = bundle(a);
        b.remove("time");
        return b;
    }

    // Sends the whole list in one request and returns the tasks as the server stored them, with
    // ids and stamps. When the request fails, the error body is an object and toArray() turns it
    // into an empty array. The warning then keeps the server's reason in the log, and the caller's
    // check of the size fails.
    QJsonArray createTasks(const Account &a, const QJsonArray &tasks) {
        const Reply r = req("POST", "/FocusItem/list", json(tasks), a.token);
        if (r.status != 200)
            qWarning("create failed: %d %s", r.status, r.body.constData());
        return r.json().toArray();
    }

    // If the creation failed, at(0) on the empty array is undefined and the id comes back as 0.
    qint64 createTask(const Account &a, const QString &name) {
        return qint64(createTasks(a, {task(name)}).at(0).toObject().value("id").toDouble());
    }

    // The steps of a template are plain strings, unlike the subtasks of a task, which are objects
    // with content and isComplete. As in createTask(), a failure shows as an id of 0.
    qint64 createTemplate(const Account &a, const QString &name) {
        const Reply r = req("POST", "/api/Template", json(QJsonObject{{"name", name}, {"subtasks", QJsonArray{"s1"}}}),
                            a.token);
        return qint64(r.json().toObject().value("id").toDouble());
    }

private slots:
    // Runs before the cases, which Qt Test skips if a check here fails. The limit of 3 failed
    // logins is relied on by loginThrottled and failedLoginsLockOutOnlyTheirSource, so a change to
    // it has to be made there too. The database is asked for before the server starts, and the
    // second look at error() covers problems met while creating it.
    void initTestCase() {
        QVERIFY2(QFile::exists(serverBinary()), "build quillmere-server first");
        QVERIFY2(m_backend.error().isEmpty(), qPrintable(m_backend.error()));
        m_databaseUrl = m_backend.freshDatabase();
        QVERIFY2(m_backend.error().isEmpty(), qPrintable(m_backend.error()));
        // The suite registers many accounts from one address.
        QVERIFY2(m_server.start(m_databaseUrl, {"--login-max-failures", "3", "--register-max-per-address", "10000"}),
                 qPrintable(m_server.failure()));
    }

    void cleanupTestCase() {
        QCOMPARE(m_server.terminate(), 0); // SIGTERM ends it cleanly
        // The log line shows that the server reached the end of its own shutdown, which the exit
        // code alone would not tell.
        QVERIFY(m_server.standardError().contains("stopped"));
    }

    // The suite's server dying is told at the case where it happened, with how and why, rather
    // than as a string of cases that got no answer.
    void cleanup() {
        if (!m_serverEndReported && m_server.endedUnexpectedly()) {
            // Has to come before QFAIL, which returns from the function at once.
            m_serverEndReported = true;
            QFAIL(qPrintable(QStringLiteral("the server ") + m_server.report()));
        }
    }

    // ------------------------------------------------------------ accounts

    void registration_data() {
        // Where the name is at fault the password is a valid one, and the row with the empty
        // password has a usable name, so each of those rows has a single reason for its 400. The
        // later rows move on to a missing member, a wrong type, a body that is not an object, and
        // JSON cut off in the middle.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("empty name") << credentials("", "password-1") << 400;
        QTest::newRow("blank name") << credentials("   ", "password-1") << 400;
        QTest::newRow("empty password") << credentials("someone-new", "") << 400;
        QTest::newRow("missing password") << QByteArray(R"({"Username":"x"})") << 400;
        QTest::newRow("number as name") << QByteArray(R"({"Username":5,"Password":"password-1"})") << 400;
        QTest::newRow("array body") << QByteArray(R"(["x","y"])") << 400;
        QTest::newRow("malformed") << QByteArray(R"({"Username":"x",)") << 400;
    }
    void registration() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const Reply r = req("POST", "/Login/register", body);
        QCOMPARE(r.status, status);
        QVERIFY(!r.error().isEmpty());
    }

    // Covers what an account may rely on: a positive id, a name nobody else can take, and a
    // different token for each login. The 43 characters in the pattern are 256 bits at six bits a
    // character, which is 42.7 rounded up, without the padding sign.
    void registerAndLogin() {
        const Account a = newAccount();
        QVERIFY(a.id > 0);
        // Taken name; the first account's password still works.
        const Reply again = req("POST", "/Login/register", credentials(a.name, "other-password"));
        QCOMPARE(again.status, 409);
        QVERIFY(!again.error().isEmpty());
        // 256 random bits, URL-safe base64; a new token per login.
        QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(a.token).hasMatch());
        const Reply second = req("POST", "/login", credentials(a.name, a.password));
        QCOMPARE(second.status, 200);
        QVERIFY(second.json().toObject().value("token").toString() != a.token);
        // A wrong password and an unknown name give the same 401, so the status does not tell
        // which names exist. A body without a password is a malformed request and gets 400. Only
        // one failure is made per name here, below the suite's limit of 3.
        QCOMPARE(req("POST", "/login", credentials(a.name, "wrong")).status, 401);
        QCOMPARE(req("POST", "/login", credentials("nobody-here", "password-1")).status, 401);
        QCOMPARE(req("POST", "/login", R"({"Username":"x"})").status, 400);
        // Neither answer carries the password or its hash.
        const Reply reg = req("POST", "/Login/register", credentials(a.name + "b", "secret-pw"));
        QVERIFY(!reg.body.contains("secret-pw") && !reg.body.contains("argon2"));
        QVERIFY(!reg.json().toObject().contains("password"));
    }

    // The three wrong passwords use up exactly what the suite's server allows. The fourth attempt
    // carries the right password, so its 429 shows that the lock does not depend on the password.
    // The second account logs in the same way as the first, so its 200 shows that the count
    // belongs to the name too and not to the address alone.
    void loginThrottled() {
        const Account a = newAccount();
        const Account b = newAccount();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(req("POST", "/login", credentials(a.name, "wrong")).status, 401);
        // Locked now, even with the right password; other names are not affected.
        QCOMPARE(req("POST", "/login", credentials(a.name, a.password)).status, 429);
        QCOMPARE(req("POST", "/login", credentials(b.name, b.password)).status, 200);
        // Tokens handed out before still work.
        QCOMPARE(req("GET", "/api/Template", {}, a.token).status, 200);
    }

    // The body is a bare JSON string, so an object and unquoted text are both refused. The inner
    // quotes test escaping and the Chinese text tests UTF-8. The value is read back twice, from
    // the answer and from the bundle, because the answer alone would not prove that it was stored.
    void description() {
        const Account a = newAccount();
        const Reply r = req("POST", "/Login/updateuserdescription", json("你好, \"world\""), a.token);
        QCOMPARE(r.status, 200);
        const User user = User::fromJson(r.json().toObject());
        QCOMPARE(user.userDescription.value_or(""), QStringLiteral("你好, \"world\""));
        QCOMPARE(user.id, a.id);
        QVERIFY(!r.json().toObject().contains("password"));
        QCOMPARE(bundle(a)[u"user"].toObject()[u"userDescription"].toString(), QStringLiteral("你好, \"world\""));
        QCOMPARE(req("POST", "/Login/updateuserdescription", R"({"text":"x"})", a.token).status, 400);
        QCOMPARE(req("POST", "/Login/updateuserdescription", "unquoted", a.token).status, 400);
    }

    // ------------------------------------------------------------ the bundle

    void newUserBundle() {
        const Account a = newAccount();
        const Reply r = req("GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, a.token);
        QCOMPARE(r.status, 200);
        QVERIFY(r.contentType.startsWith("application/json"));
        // The application's strict reader accepts it.
        MyDataResponse b;
        // The strict reader throws on what it does not accept. Catching the exception here turns
        // it into a failure with the reader's own message, and b is declared outside because the
        // checks below need it.
        try {
            b = MyDataResponse::fromJsonStrict(r.json().toObject());
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QVERIFY(b.user);
        QCOMPARE(b.user->id, a.id);
        QCOMPARE(b.user->name, a.name);
        // The value -1 stands for no task in focus. It is also what a client sends to
        // /FocusItem/setfocus to clear the focus.
        QCOMPARE(b.user->focusItemId, -1);
        QCOMPARE(b.user->points, 0);
        QVERIFY(b.user->tips.isEmpty());
        QCOMPARE(b.user->lastFocusTime, b.user->createTime);
        QVERIFY(b.items.isEmpty() && b.todoTemplates.isEmpty() && b.rewardItems.isEmpty() && b.rewardPools.isEmpty());
        // Server stamps are UTC wall-clock without a zone.
        const QJsonObject o = r.json().toObject();
        QVERIFY(kServerStamp.match(o[u"time"].toString()).hasMatch());
        QVERIFY(kServerStamp.match(o[u"user"].toObject()[u"createTime"].toString()).hasMatch());
        QVERIFY(b.time.isLocal());
        // UTC wall-clock: within a minute of the UTC time now, read as if it were local.
        const DateTime utcNow = DateTime::nowUtc(Clock::system());
        // The stamp has no zone and parses as local, so comparing it directly would be off by the
        // machine's offset from UTC. Its date and time of day are therefore read again as UTC, and
        // the distance to the present is real time. The bound below is in microseconds: 60000000
        // is one minute.
        const qint64 apart = DateTime::utc(b.time.date(), b.time.microsOfDay()).toEpochMicros() - utcNow.toEpochMicros();
        QVERIFY(std::abs(apart) < 60000000);
        QSet<QString> keys;
        collectKeys(o, keys);
        QVERIFY(!keys.contains("password"));
    }

    // The bundle of a day holds the open tasks and those completed on that day, while GET
    // /FocusItem lists completed ones of whatever day and no open ones. The times sit on the edges
    // of the day: 23:59:59.999 on the 14th still belongs to 20261214, and 00:00:00.000 on the 15th
    // does not. The expected lists also fix the order, which is the order of creation.
    void bundleDayAndHistory() {
        const Account a = newAccount();
        const QJsonArray created = createTasks(a, {task("open"), task("done today", "2026-12-14T23:59:59.999"),
                                                  task("done yesterday", "2026-12-13T08:00:00.000"),
                                                  task("done tomorrow", "2026-12-15T00:00:00.000")});
        QCOMPARE(created.size(), 4);
        QStringList names;
        for (const QJsonValue &t : bundle(a, "20261214")[u"items"].toArray())
            names << t[u"name"].toString();
        QCOMPARE(names, QStringList({"open", "done today"}));
        names.clear();
        for (const QJsonValue &t : bundle(a, "20261213")[u"items"].toArray())
            names << t[u"name"].toString();
        QCOMPARE(names, QStringList({"open", "done yesterday"}));

        const Reply history = req("GET", "/FocusItem", {}, a.token);
        QCOMPARE(history.status, 200);
        names.clear();
        for (const QJsonValue &t : history.json().toArray())
            names << Todo::fromJson(t.toObject()).name.value_or("");
        QCOMPARE(names, QStringList({"done today", "done yesterday", "done tomorrow"}));
    }

    // The bundle in gzip when the client takes it, the same JSON as without; every answer says
    // it varies with Accept-Encoding. Asked twice (rendered and compressed, then from the
    // caches), and after a change.
    void bundleEncodings_data() {
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<int>("tasks");
        QTest::newRow("none") << QByteArray() << false << 3;
        QTest::newRow("gzip") << QByteArray("gzip") << true << 3;
        QTest::newRow("x-gzip") << QByteArray("x-gzip") << true << 3;
        // Names of codings are compared without regard to case, and spaces around the semicolon
        // are allowed. A weight below 1 is still an acceptance.
        QTest::newRow("weighted, any case") << QByteArray("deflate;q=0.5, GZIP ; q=0.8") << true << 3;
        // In HTTP a weight of zero refuses the coding, so finding the word gzip in the header is
        // not enough. The next row writes the same zero with decimals, which a comparison with the
        // text "0" would miss.
        QTest::newRow("refused") << QByteArray("gzip;q=0, identity") << false << 3;
        QTest::newRow("refused, zeros") << QByteArray("gzip; q=0.000") << false << 3;
        QTest::newRow("other codings") << QByteArray("br, deflate") << false << 3;
        // The coding has to match as a whole word. A search for "gzip" inside the header would be
        // satisfied by either of these.
        QTest::newRow("look-alikes") << QByteArray("gzipped, xgzip") << false << 3;
        // A rendering above what is kept whole: the plain answer goes out in two parts.
        QTest::newRow("large, plain") << QByteArray() << false << 1500;
        QTest::newRow("large, gzip") << QByteArray("gzip") << true << 1500;
    }
    void bundleEncodings() {
        QFETCH(QByteArray, accept);
        QFETCH(bool, gzip);
        QFETCH(int, tasks);
        const Account a = newAccount();
        QJsonArray list;
        for (int i = 0; i < tasks; ++i)
            list.append(task(QStringLiteral("task %1 with a name of an ordinary length").arg(i)));
        QCOMPARE(createTasks(a, list).size(), tasks);
        const std::string path = "/FocusItem/getmydataV2?TodayStr=20261214";
        // The first round meets a bundle not asked for before, the second repeats it, and the
        // third follows a new task. The plain bundle is fetched afresh in each round because it is
        // the reference, and one kept from before the change would make the third round fail.
        for (int round = 0; round < 3; ++round) {
            if (round == 2)
                createTask(a, "added");
            const QJsonObject plain = bundle(a);
            for (int i = 0; i < 2; ++i) {
                // Starts as the opposite of what is expected, so the comparison below can pass
                // only if bundleWith() really reported what it saw.
                bool compressed = !gzip;
                const Reply r = bundleWith(m_server.port(), path, a.token, accept, &compressed);
                QCOMPARE(r.status, 200);
                QCOMPARE(compressed, gzip);
                QVERIFY(headerOf(r.headers + "\r\n\r\n", "Vary").contains("Accept-Encoding"));
                QVERIFY2(!r.body.isNull(), "the gzip body does not inflate whole");
                const QJsonObject o = r.json().toObject();
                QVERIFY(kServerStamp.match(o[u"time"].toString()).hasMatch());
                QCOMPARE(withoutTime(o), withoutTime(plain));
                // The third round expects one more task: 3 becomes 4, and 1500 becomes 1501. A
                // cached rendering from before the change would still show the old number.
                QCOMPARE(o[u"items"].toArray().size(), round == 2 ? tasks + 1 : tasks);
            }
        }
    }

    // The day must be eight digits that form a real date. 20261332 has the right length but a
    // month 13, 2026-12-14 is a real date in the wrong form, and 2026121 is one digit short.
    void bundleBadDay_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("missing") << QByteArray("");
        QTest::newRow("not a date") << QByteArray("?TodayStr=20261332");
        QTest::newRow("dashes") << QByteArray("?TodayStr=2026-12-14");
        QTest::newRow("short") << QByteArray("?TodayStr=2026121");
    }
    void bundleBadDay() {
        QFETCH(QByteArray, query);
        // Static, so that the rows share one account. It is registered when the first row runs and
        // saves a registration and a login for each row after it.
        static const Account a = newAccount();
        const Reply r = req("GET", "/FocusItem/getmydataV2" + query.toStdString(), {}, a.token);
        QCOMPARE(r.status, 400);
        QVERIFY(!r.error().isEmpty());
    }

    // ------------------------------------------------------------ tasks

    void createTasksSetsServerFields() {
        const Account a = newAccount();
        // The id, owner and createTime set below are made-up values that the server has to replace
        // with its own. The completeTime has microseconds and the startTime ends in Z, and both
        // must come back character for character, so the server may neither round a time nor
        // convert it to another zone.
        QJsonObject t = task("with steps", "2026-12-14T10:11:12.123456");
        t[u"id"] = 999999;
        t[u"owner"] = 424242;
        t[u"createTime"] = "2001-01-01T00:00:00.000";
        t[u"startTime"] = "2026-12-14T02:00:00.500Z";
        // A step with an explicit null id and a nested one without the member are both valid, and
        // the nesting has to survive storage.
        t[u"subtasks"] = QJsonArray{QJsonObject{{"id", QJsonValue::Null},
                                               {"content", "outer"},
                                               {"isComplete", true},
                                               {"subtasks", QJsonArray{QJsonObject{{"content", "inner"},
                                                                                   {"isComplete", false}}}}}};
        const QJsonArray out = createTasks(a, {t, task("second")});
        QCOMPARE(out.size(), 2);
        const Todo stored = Todo::fromJson(out[0].toObject());
        QVERIFY(stored.id && *stored.id != 999999);
        QCOMPARE(stored.owner.value_or(0), a.id);
        // The client claimed a creation in 2001. A later year in the answer shows that the server
        // used its own clock.
        QVERIFY(stored.createTime && stored.createTime->isLocal() && stored.createTime->date().year() > 2001);
        QVERIFY(Todo::fromJson(out[1].toObject()).id != stored.id);
        // What the client sent comes back as sent.
        const Todo sent = Todo::fromJson(t);
        QCOMPARE(stored.completeTime, sent.completeTime);
        QCOMPARE(out[0][u"completeTime"].toString(), QStringLiteral("2026-12-14T10:11:12.123456"));
        QCOMPARE(out[0][u"startTime"].toString(), QStringLiteral("2026-12-14T02:00:00.500Z"));
        QCOMPARE(stored.subtasks, sent.subtasks);
        QCOMPARE(stored.color, sent.color);
        // And the bundle says the same.
        const QJsonArray items = bundle(a)[u"items"].toArray();
        QCOMPARE(items.size(), 2);
        QCOMPARE(Todo::fromJson(items[0].toObject()), stored);
        // An empty list is a valid request that creates nothing and is answered with an empty
        // list, not with an error.
        QCOMPARE(req("POST", "/FocusItem/list", "[]", a.token).body, QByteArray("[]"));
    }

    // In the rows that hold a list of two, the first element is valid and the second is not. A
    // server that stored tasks one by one while reading the list would leave "ok" behind, and the
    // check for an empty bundle would find it.
    void createTasksAllOrNothing_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("second has a wrong type") << json(QJsonArray{task("ok"), QJsonObject{{"name", 5}}});
        QTest::newRow("second is not an object") << json(QJsonArray{task("ok"), 7});
        QTest::newRow("subtask without isComplete")
            << json(QJsonArray{task("ok"), QJsonObject{{"subtasks", QJsonArray{QJsonObject{{"content", "x"}}}}}});
        QTest::newRow("bad date") << json(QJsonArray{task("ok"), task("bad", "yesterday")});
        QTest::newRow("object instead of array") << json(task("ok"));
        QTest::newRow("truncated") << QByteArray(R"([{"name":"ok"},{"name":)");
    }
    void createTasksAllOrNothing() {
        QFETCH(QByteArray, body);
        // One account serves all rows, so the final count of 0 also covers what earlier rows sent.
        // A task left behind by one row makes the rows after it fail too.
        static const Account a = newAccount();
        const Reply r = req("POST", "/FocusItem/list", body, a.token);
        QCOMPARE(r.status, 400);
        QVERIFY(r.contentType.startsWith("application/json"));
        QVERIFY(!r.error().isEmpty());
        QCOMPARE(bundle(a)[u"items"].toArray().size(), 0);
    }

    // Takes the task as the server returned it, changes some members and sends the whole object
    // back, the way a client edits. The id in the path chooses the task. Fields that belong to the
    // server, owner and createTime, are changed as well to show that the stored values win.
    void updateAndDeleteTask() {
        const Account a = newAccount();
        const QJsonObject created = createTasks(a, {task("before")}).at(0).toObject();
        const qint64 id = qint64(created[u"id"].toDouble());
        QJsonObject changed = created;
        changed[u"name"] = "after";
        // Completed on the 14th because bundle() asks for that day. With another date the finished
        // task would drop out of the items and the checks below would find nothing.
        changed[u"completeTime"] = "2026-12-14T09:00:00.000";
        changed[u"level"] = 3;
        changed[u"owner"] = 777;                           // ignored
        changed[u"createTime"] = "1999-01-01T00:00:00.000"; // server's stamp is kept
        const Reply put = req("PUT", "/FocusItem/" + std::to_string(id), json(changed), a.token);
        QCOMPARE(put.status, 204);
        QVERIFY(put.body.isEmpty());
        const QJsonObject now = bundle(a)[u"items"].toArray().at(0).toObject();
        QCOMPARE(now[u"name"].toString(), QStringLiteral("after"));
        QCOMPARE(now[u"level"].toInt(), 3);
        QCOMPARE(now[u"owner"].toDouble(), double(a.id));
        QCOMPARE(now[u"createTime"], created[u"createTime"]);
        QCOMPARE(now[u"completeTime"].toString(), QStringLiteral("2026-12-14T09:00:00.000"));

        // The two kinds of refusal differ: a wrong type or broken JSON is 400, while a valid body
        // for an id that does not exist is 404.
        QCOMPARE(req("PUT", "/FocusItem/" + std::to_string(id), R"({"name":3})", a.token).status, 400);
        QCOMPARE(req("PUT", "/FocusItem/" + std::to_string(id), "{", a.token).status, 400);
        QCOMPARE(req("PUT", "/FocusItem/99999999", json(changed), a.token).status, 404);

        // The task is put in focus first, so that deleting it has something to clear. Without this
        // step the -1 checked at the end would prove nothing.
        QCOMPARE(req("POST", "/FocusItem/setfocus", QByteArray::number(id), a.token).status, 200);
        QCOMPARE(req("DELETE", "/FocusItem/" + std::to_string(id), {}, a.token).status, 204);
        QCOMPARE(req("DELETE", "/FocusItem/" + std::to_string(id), {}, a.token).status, 404);
        const QJsonObject after = bundle(a);
        QCOMPARE(after[u"items"].toArray().size(), 0);
        QCOMPARE(after[u"user"][u"focusItemId"].toInt(), -1); // the deleted task is no longer in focus
    }

    // The body is a bare integer. A known id puts that task in focus and -1 clears it. Other
    // integers without a task, -5 included, are well-formed and get 404, while a quoted number and
    // a fraction are the wrong type and get 400. The last check shows that none of the refused
    // requests changed the focus.
    void setFocus() {
        const Account a = newAccount();
        const qint64 id = createTask(a, "focus me");
        const QJsonObject before = bundle(a)[u"user"].toObject();
        QTest::qWait(5); // the stamp must be able to move
        QCOMPARE(req("POST", "/FocusItem/setfocus", QByteArray::number(id), a.token).status, 200);
        const QJsonObject user = bundle(a)[u"user"].toObject();
        QCOMPARE(qint64(user[u"focusItemId"].toDouble()), id);
        QVERIFY(kServerStamp.match(user[u"lastFocusTime"].toString()).hasMatch());
        // The comparison is strict, so a setfocus that left the old stamp would fail, as would one
        // that landed in the same millisecond. The short wait above rules out the second.
        QVERIFY(DateTime::parse(user[u"lastFocusTime"].toString()) > DateTime::parse(before[u"lastFocusTime"].toString()));
        QCOMPARE(req("POST", "/FocusItem/setfocus", "-1", a.token).status, 200);
        QCOMPARE(bundle(a)[u"user"][u"focusItemId"].toInt(), -1);
        QCOMPARE(req("POST", "/FocusItem/setfocus", "99999999", a.token).status, 404);
        QCOMPARE(req("POST", "/FocusItem/setfocus", "-5", a.token).status, 404);
        QCOMPARE(req("POST", "/FocusItem/setfocus", "\"7\"", a.token).status, 400);
        QCOMPARE(req("POST", "/FocusItem/setfocus", "1.5", a.token).status, 400);
        QCOMPARE(bundle(a)[u"user"][u"focusItemId"].toInt(), -1);
    }

    // The body maps task ids to new index values, with the ids as strings because JSON keys can be
    // nothing else. The bundle lists the tasks in order of creation and not by index: the first
    // one stays at position 0 although its index of 7 is above the second one's 3.
    void updateIndex() {
        const Account a = newAccount();
        const qint64 first = createTask(a, "first");
        const qint64 second = createTask(a, "second");
        QJsonObject map{{QString::number(first), 7}, {QString::number(second), 3}};
        QCOMPARE(req("PUT", "/FocusItem/updateindex", json(map), a.token).status, 204);
        QJsonArray items = bundle(a)[u"items"].toArray();
        QCOMPARE(items[0][u"index"].toInt(), 7);
        QCOMPARE(items[1][u"index"].toInt(), 3);
        // One unknown id: nothing changes.
        map = QJsonObject{{QString::number(first), 100}, {"99999999", 1}};
        QCOMPARE(req("PUT", "/FocusItem/updateindex", json(map), a.token).status, 404);
        QCOMPARE(bundle(a)[u"items"].toArray()[0][u"index"].toInt(), 7);
        // The key must be a number in text form, the value must be a real number and not text, and
        // the body must be an object. The check after these three finds the index still at 7.
        QCOMPARE(req("PUT", "/FocusItem/updateindex", R"({"abc":1})", a.token).status, 400);
        QCOMPARE(req("PUT", "/FocusItem/updateindex", json(QJsonObject{{QString::number(first), "1"}}), a.token).status, 400);
        QCOMPARE(req("PUT", "/FocusItem/updateindex", "[1,2]", a.token).status, 400);
        QCOMPARE(bundle(a)[u"items"].toArray()[0][u"index"].toInt(), 7);
    }

    // ------------------------------------------------------------ points, rewards, tips

    void points() {
        // The amounts are chosen to meet the edge: 1520 less 520 leaves 1000, so 1001 is one too
        // many and is refused. The 1000 that follows succeeds and leaves exactly 0, which also
        // proves that the refused request took nothing. An amount of 0 is valid.
        const Account a = newAccount();
        Reply r = req("POST", "/Reward/points", "1520", a.token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("1520")); // plain decimal text, not JSON object
        QVERIFY(r.contentType.startsWith("text/plain"));
        r = req("POST", "/Reward/points/deduct", "520", a.token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("1000"));
        r = req("POST", "/Reward/points/deduct", "1001", a.token);
        QCOMPARE(r.status, 400);
        QCOMPARE(req("POST", "/Reward/points/deduct", "1000", a.token).body, QByteArray("0"));
        QCOMPARE(req("POST", "/Reward/points", "0", a.token).body, QByteArray("0"));
        QCOMPARE(bundle(a)[u"user"][u"points"].toInt(), 0);
    }

    void pointsBadBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("negative") << QByteArray("-5");
        // Amounts are whole numbers from zero upward. Taking a fraction or a quoted number by
        // silent conversion would change a balance by something the client did not plainly ask
        // for.
        QTest::newRow("fraction") << QByteArray("1.5");
        QTest::newRow("string") << QByteArray("\"10\"");
        QTest::newRow("object") << QByteArray(R"({"points":10})");
        QTest::newRow("too large") << QByteArray("1000000000000");
        QTest::newRow("empty") << QByteArray("");
        // This would become a valid array if a reader put brackets around the body to parse it, so
        // it shows that exactly one value is accepted.
        QTest::newRow("two numbers") << QByteArray("1,2");
        QTest::newRow("text") << QByteArray("ten");
    }
    void pointsBadBodies() {
        QFETCH(QByteArray, body);
        // The lambda runs once, for the first row, and gives the account 50 points. With a balance
        // above zero a bad deduction cannot be refused merely for lack of points, and an amount
        // wrongly applied in either direction would move the 50 checked at the end.
        static const Account a = [this] {
            Account acc = newAccount();
            req("POST", "/Reward/points", "50", acc.token);
            return acc;
        }();
        for (const char *path : {"/Reward/points", "/Reward/points/deduct"}) {
            const Reply r = req("POST", path, body, a.token);
            QCOMPARE(r.status, 400);
            QVERIFY(!r.error().isEmpty());
        }
        QCOMPARE(bundle(a)[u"user"][u"points"].toInt(), 50);
    }

    // Covers single rewards and the pool. The owner in the request is replaced by the account's
    // own id, and a second delete of the same reward gives 404. In the pool a new list replaces
    // the old one under the same id, and a refused request, whether it has a wrong type or no
    // rewards member at all, leaves the list as it was.
    void rewards() {
        const Account a = newAccount();
        Reply r = req("POST", "/Reward", R"({"name":"冰淇淋","level":0,"id":55,"owner":9})", a.token);
        QCOMPARE(r.status, 201);
        const RewardItem item = RewardItem::fromJson(r.json().toObject());
        QCOMPARE(item.name.value_or(""), QStringLiteral("冰淇淋"));
        QCOMPARE(item.owner.value_or(0), a.id);
        QVERIFY(item.id && *item.id > 0);
        QCOMPARE(item.level.value_or(-1), 0);
        QCOMPARE(bundle(a)[u"rewardItems"].toArray().size(), 1);
        QCOMPARE(req("POST", "/Reward", R"({"name":1})", a.token).status, 400);
        QCOMPARE(req("DELETE", "/Reward/" + std::to_string(*item.id), {}, a.token).status, 204);
        QCOMPARE(req("DELETE", "/Reward/" + std::to_string(*item.id), {}, a.token).status, 404);
        QCOMPARE(bundle(a)[u"rewardItems"].toArray().size(), 0);

        // One pool per account: the second request changes it.
        r = req("POST", "/Reward/pool", R"({"rewards":["a","b"]})", a.token);
        QCOMPARE(r.status, 200);
        const RewardPool pool = RewardPool::fromJson(r.json().toObject());
        QCOMPARE(pool.rewards, QStringList({"a", "b"}));
        QCOMPARE(pool.owner.value_or(0), a.id);
        r = req("POST", "/Reward/pool", R"({"rewards":["c"]})", a.token);
        QCOMPARE(RewardPool::fromJson(r.json().toObject()).id, pool.id);
        const QJsonArray pools = bundle(a)[u"rewardPools"].toArray();
        QCOMPARE(pools.size(), 1);
        QCOMPARE(RewardPool::fromJson(pools[0].toObject()).rewards, QStringList({"c"}));
        QCOMPARE(req("POST", "/Reward/pool", R"({"rewards":[1]})", a.token).status, 400);
        QCOMPARE(req("POST", "/Reward/pool", R"({})", a.token).status, 400);
        QCOMPARE(RewardPool::fromJson(bundle(a)[u"rewardPools"].toArray().at(0).toObject()).rewards, QStringList({"c"}));
    }

    // A post replaces the whole list of tips and does not add to it, so an empty array clears it.
    // The answer and the bundle must both equal what was sent, including the null confirmation,
    // which has to stay null and not vanish or turn into an empty string.
    void tips() {
        const Account a = newAccount();
        const QByteArray tips = R"([{"content":"先做两分钟","confirmation":"好"},{"content":"b","confirmation":null}])";
        const Reply r = req("POST", "/api/Tip", tips, a.token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json(), QJsonDocument::fromJson(tips).array());
        QCOMPARE(bundle(a)[u"user"][u"tips"].toArray(), QJsonDocument::fromJson(tips).array());
        QCOMPARE(req("POST", "/api/Tip", R"([{"content":5}])", a.token).status, 400);
        QCOMPARE(req("POST", "/api/Tip", R"({"content":"x"})", a.token).status, 400);
        QCOMPARE(req("POST", "/api/Tip", "[]", a.token).body, QByteArray("[]"));
        QCOMPARE(bundle(a)[u"user"][u"tips"].toArray().size(), 0);
    }

    // ------------------------------------------------------------ templates

    void templates() {
        const Account a = newAccount();
        const qint64 t1 = createTemplate(a, "one");
        const qint64 t2 = createTemplate(a, "two");
        const qint64 t3 = createTemplate(a, "three");
        // Writes each template as name and index in the order the server lists them, so that one
        // comparison covers both the order and the numbers.
        auto order = [&] {
            QStringList out;
            const Reply r = req("GET", "/api/Template", {}, a.token);
            for (const QJsonValue &t : r.json().toArray())
                out << QStringLiteral("%1:%2").arg(t[u"name"].toString()).arg(t[u"index"].toInt());
            return out;
        };
        QCOMPARE(order(), QStringList({"one:0", "two:1", "three:2"})); // highest + 1

        // The position in the list becomes the index: t3 comes first and gets 0, t1 gets 1 and t2
        // gets 2. The bundle has to list the templates in the same order as the route for
        // templates.
        QCOMPARE(req("PUT", "/api/Template/reorder", json(QJsonArray{t3, t1, t2}), a.token).status, 204);
        QCOMPARE(order(), QStringList({"three:0", "one:1", "two:2"}));
        QStringList bundleNames;
        for (const QJsonValue &t : bundle(a)[u"todoTemplates"].toArray())
            bundleNames << t[u"name"].toString();
        QCOMPARE(bundleNames, QStringList({"three", "one", "two"}));

        // Not applied at all when one id is unknown or repeated.
        QCOMPARE(req("PUT", "/api/Template/reorder", json(QJsonArray{t1, t2, 99999999}), a.token).status, 404);
        QCOMPARE(req("PUT", "/api/Template/reorder", json(QJsonArray{t1, t1}), a.token).status, 400);
        QCOMPARE(req("PUT", "/api/Template/reorder", R"(["a"])", a.token).status, 400);
        QCOMPARE(order(), QStringList({"three:0", "one:1", "two:2"}));

        // An update keeps the index; a new template goes after the highest.
        const QByteArray update = R"({"id":1,"name":"uno","content":"c","subtasks":["x","y"],"color":"1","index":50})";
        // The body names an id of 1 and an index of 50, and neither counts: the path decides which
        // template is changed, and the index stays 1 as set by the reorder.
        QCOMPARE(req("PUT", "/api/Template/" + std::to_string(t1), update, a.token).status, 204);
        QCOMPARE(order(), QStringList({"three:0", "uno:1", "two:2"}));
        const QJsonObject stored = req("GET", "/api/Template", {}, a.token).json().toArray()[1].toObject();
        QCOMPARE(TodoTemplate::fromJson(stored).subtasks, QStringList({"x", "y"}));
        QCOMPARE(req("PUT", "/api/Template/" + std::to_string(t1), R"({"subtasks":[1]})", a.token).status, 400);
        QCOMPARE(req("PUT", "/api/Template/99999999", update, a.token).status, 404);
        QCOMPARE(req("DELETE", "/api/Template/" + std::to_string(t3), {}, a.token).status, 204);
        QCOMPARE(req("DELETE", "/api/Template/" + std::to_string(t3), {}, a.token).status, 404);
        // After "three" with index 0 is gone, indexes 1 and 2 remain. The new template gets 3, one
        // above the highest. Counting the two remaining templates would have given 2, which is
        // taken, and the gap at 0 is not filled.
        createTemplate(a, "four");
        QCOMPARE(order(), QStringList({"uno:1", "two:2", "four:3"}));
    }

    // ------------------------------------------------------------ security

    void authorizationMatrix_data() {
        // Each row is a request that user A may make on A's own things. User B sends it first, so
        // ownership is the only ground for refusing it. The expected answer is 404, the same as
        // for an id that does not exist, so B cannot find out which ids are in use.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path"); // %T task, %P template, %R reward of user A
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("update task") << QByteArray("PUT") << QByteArray("/FocusItem/%T") << json(task("stolen"));
        QTest::newRow("delete task") << QByteArray("DELETE") << QByteArray("/FocusItem/%T") << QByteArray();
        QTest::newRow("focus task") << QByteArray("POST") << QByteArray("/FocusItem/setfocus") << QByteArray("%T");
        QTest::newRow("reindex task") << QByteArray("PUT") << QByteArray("/FocusItem/updateindex")
                                      << QByteArray(R"({"%T":42})");
        QTest::newRow("update template") << QByteArray("PUT") << QByteArray("/api/Template/%P")
                                         << QByteArray(R"({"name":"stolen","subtasks":[]})");
        QTest::newRow("delete template") << QByteArray("DELETE") << QByteArray("/api/Template/%P") << QByteArray();
        QTest::newRow("reorder templates") << QByteArray("PUT") << QByteArray("/api/Template/reorder")
                                           << QByteArray("[%P]");
        QTest::newRow("delete reward") << QByteArray("DELETE") << QByteArray("/Reward/%R") << QByteArray();
    }
    void authorizationMatrix() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        static const Account a = newAccount();
        static const Account b = newAccount();
        static const qint64 taskId = createTask(a, "A's task");
        static const qint64 templateId = createTemplate(a, "A's template");
        static const qint64 rewardId = qint64(
            req("POST", "/Reward", "{\"name\":\"A-reward\",\"level\":0}", a.token).json()[u"id"].toDouble());
        // B owns things too, so "B has nothing" is not what makes these fail.
        static const qint64 bTask = createTask(b, "B's task");
        Q_UNUSED(bTask);
        // Puts the real ids in place of the markers, in the path and in the body alike: with task
        // id 12, "/FocusItem/%T" becomes "/FocusItem/12" and {"%T":42} becomes {"12":42}. It has
        // to run for each row, because the ids exist only once the cases run.
        auto fill = [&](QByteArray text) {
            return text.replace("%T", QByteArray::number(taskId))
                .replace("%P", QByteArray::number(templateId))
                .replace("%R", QByteArray::number(rewardId));
        };
        // A's state is recorded before B's request and compared after it, as a 404 alone would not
        // show that nothing was changed.
        const QJsonObject before = state(a);
        const QJsonObject templatesBefore{{"t", req("GET", "/api/Template", {}, a.token).json()}};
        const Reply r = req(method.constData(), fill(path).toStdString(), fill(body), b.token);
        QCOMPARE(r.status, 404);
        QVERIFY(!r.error().isEmpty());
        QCOMPARE(state(a), before);
        QCOMPARE((QJsonObject{{"t", req("GET", "/api/Template", {}, a.token).json()}}), templatesBefore);
        // And A can still do it.
        QVERIFY(req(method.constData(), fill(path).toStdString(), fill(body), a.token).status / 100 == 2);
        // Put A's things back for the next row.
        if (method == "DELETE") {
            if (path.startsWith("/FocusItem"))
                const_cast<qint64 &>(taskId) = createTask(a, "A's task");
            else if (path.startsWith("/api"))
                const_cast<qint64 &>(templateId) = createTemplate(a, "A's template");
            else
                const_cast<qint64 &>(rewardId) = qint64(
                    req("POST", "/Reward", "{\"name\":\"A-reward\",\"level\":0}", a.token).json()[u"id"].toDouble());
        }
    }

    void tokenRequired_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        // The ids of 1 in these paths need not exist. The token is expected to be refused before
        // anything is looked up, so 401 must win over 404. A new route that needs a login belongs
        // in this table.
        const std::pair<const char *, const char *> routes[] = {
            {"GET", "/FocusItem/getmydataV2?TodayStr=20261214"}, {"GET", "/FocusItem"},
            {"POST", "/FocusItem/list"}, {"PUT", "/FocusItem/1"}, {"DELETE", "/FocusItem/1"},
            {"POST", "/FocusItem/setfocus"}, {"PUT", "/FocusItem/updateindex"},
            {"POST", "/Login/updateuserdescription"}, {"POST", "/Reward/points"}, {"POST", "/Reward/points/deduct"},
            {"POST", "/Reward"}, {"DELETE", "/Reward/1"}, {"POST", "/Reward/pool"}, {"POST", "/api/Tip"},
            {"GET", "/api/Template"}, {"POST", "/api/Template"}, {"PUT", "/api/Template/1"},
            {"DELETE", "/api/Template/1"}, {"PUT", "/api/Template/reorder"},
        };
        for (const auto &[method, path] : routes)
            QTest::newRow((QByteArray(method) + " " + path).constData()) << QByteArray(method) << QByteArray(path);
    }
    void tokenRequired() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        static const Account a = newAccount();
        // This body is invalid for many of the routes. A 401 in place of a 400 therefore shows
        // that the token is checked before the body is judged.
        const QByteArray body = "1";
        // One entry is a genuine token with a character added, which a comparison by prefix would
        // let through. Another is the genuine token without its scheme. The rest are no header, a
        // scheme with nothing after it, an unknown token and a different scheme.
        const QList<QByteArray> badHeaders = {
            "", // none
            "Bearer ",
            "Bearer not-a-token",
            "Bearer " + a.token.toLatin1() + "x",
            "Basic " + QByteArray("user:pw").toBase64(),
            a.token.toLatin1(), // without the scheme
        };
        for (const QByteArray &header : badHeaders) {
            // For the empty entry the request goes out with no Authorization header argument at
            // all. The others are passed as the raw header value, with an empty token so that the
            // helper adds none of its own.
            const Reply r = header.isEmpty()
                                ? call(m_server.port(), method.constData(), path.toStdString(), body)
                                : call(m_server.port(), method.constData(), path.toStdString(), body, {}, header);
            QCOMPARE(r.status, 401);
            QVERIFY(!r.error().isEmpty());
        }
    }

    // A second server on the same database issues tokens that last one second. The token must work
    // right after the login and then stop. The macro repeats the request until it gets 401 and
    // gives up after 15 seconds, so the case does not depend on exact timing.
    void expiredToken() {
        ServerProcess shortLived;
        QVERIFY2(shortLived.start(m_databaseUrl, {"--token-lifetime", "1s"}), qPrintable(shortLived.failure()));
        const Account a = newAccount(); // registered on the main server; same database
        const Reply login = call(shortLived.port(), "POST", "/login", credentials(a.name, a.password));
        const QString token = login.json()[u"token"].toString();
        QCOMPARE(call(shortLived.port(), "GET", "/api/Template", {}, token).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(call(shortLived.port(), "GET", "/api/Template", {}, token).status, 401, 15000);
        // The main server, which never saw the token, refuses it too: expiry lives in the database.
        QCOMPARE(req("GET", "/api/Template", {}, token).status, 401);
        QCOMPARE(shortLived.terminate(), 0);
    }

    void badInputKeepsServing() {
        const Account a = newAccount();
        const qint64 id = createTask(a, "keep me");
        const QJsonObject before = state(a);
        // Just over the limit, and far over it.
        for (qsizetype size : {qsizetype(1024 * 1024 + 1), qsizetype(8 * 1024 * 1024)}) {
            // An opening bracket, a great many spaces and a closing bracket are valid JSON for an
            // empty list. Size is therefore the only possible ground for refusal, and the smaller
            // of the two is a single byte over 1 MiB.
            QByteArray huge(size, ' ');
            huge[0] = '[';
            huge[size - 1] = ']';
            const Reply r = req("POST", "/FocusItem/list", huge, a.token);
            QCOMPARE(r.status, 413);
        }
        // Besides plain fragments the list holds bytes that are not valid UTF-8, an object
        // followed by an extra brace, and an array with a trailing comma. The last two catch a
        // reader that stops after the first value or is lenient about commas.
        const QList<QByteArray> garbage = {"{", "[", "nul", "\x01\x02\xff", "{\"name\":\"x\"}}", "[1,]"};
        for (const QByteArray &body : garbage) {
            QCOMPARE(req("PUT", "/FocusItem/" + std::to_string(id), body, a.token).status, 400);
            QCOMPARE(req("POST", "/FocusItem/list", body, a.token).status, 400);
            QCOMPARE(req("POST", "/api/Template", body, a.token).status, 400);
        }
        const Reply unknown = req("GET", "/no/such/route", {}, a.token);
        QCOMPARE(unknown.status, 404);
        QVERIFY(!unknown.error().isEmpty());
        // The number in the path does not fit in 64 bits. It is treated like an id that does not
        // exist, and a conversion that wrapped around or clamped might have hit another task.
        QCOMPARE(req("PUT", "/FocusItem/99999999999999999999999", json(task("x")), a.token).status, 404);
        QCOMPARE(state(a), before);
        QCOMPARE(req("GET", "/healthz").status, 200);
    }

    // ------------------------------------------------------------ concurrency and durability

    void concurrentDeductions() {
        // 700 points at 7 each pay for exactly 100 deductions, so of 200 requests 100 must succeed
        // and 100 must be refused, leaving 0. If reading and writing the balance were not one
        // step, two requests could both work from the same old value, and more than 100 would
        // succeed.
        const Account a = newAccount();
        QCOMPARE(req("POST", "/Reward/points", "700", a.token).body, QByteArray("700"));
        constexpr int kRequests = 200;
        // Holds the threads back until all 200 are running, so that the requests really overlap.
        // The count must equal the number of threads: with a higher one they would wait for ever.
        std::latch go(kRequests);
        std::atomic<int> ok{0}, refused{0}, other{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kRequests; ++i) {
            // The threads only count outcomes, and the checks come after the join. A Qt Test macro
            // returns from the function it stands in, which here would be the lambda and not the
            // case.
            threads.emplace_back([&] {
                go.arrive_and_wait();
                const Reply r = call(m_server.port(), "POST", "/Reward/points/deduct", "7", a.token);
                (r.status == 200 ? ok : r.status == 400 ? refused : other)++;
                if (r.status != 200 && r.status != 400)
                    qWarning("unexpected answer %d %s", r.status, r.body.constData());
            });
        }
        for (auto &t : threads)
            t.join();
        QCOMPARE(other.load(), 0);
        QCOMPARE(ok.load(), 100);
        QCOMPARE(refused.load(), 100);
        QCOMPARE(bundle(a)[u"user"][u"points"].toInt(), 0);
    }

    void acknowledgedWritesSurviveKill_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("default") << QStringList();
        // A crash of the process alone must not lose commits in the faster mode either.
        if (!m_backend.isPostgres())
            QTest::newRow("sqlite-sync normal") << QStringList({"--sqlite-sync", "normal"});
    }
    // Writes from several threads, kills the server in the middle, starts it again on the same
    // database and looks for each write that had been answered with 200. It uses a database and a
    // server of its own because the suite's server has to live on.
    void acknowledgedWritesSurviveKill() {
        QFETCH(QStringList, arguments);
        const QString url = m_backend.freshDatabase();
        auto server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(url, arguments), qPrintable(server->failure()));
        // Read once before the threads start, so they use a plain number and do not touch the
        // server object while it is being killed.
        const int port = server->port();
        QCOMPARE(call(port, "POST", "/Login/register", credentials("writer", "password-1")).status, 200);
        const QString token = call(port, "POST", "/login", credentials("writer", "password-1")).json()[u"token"].toString();

        // Writers add tasks and points until the server dies; each remembers what was acknowledged.
        constexpr int kWriters = 4;
        constexpr int kMaxWritesEach = 400;
        std::mutex mutex;
        QStringList acknowledged;
        std::atomic<int> acknowledgedPoints{0};
        std::atomic<int> total{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                for (int i = 0; i < kMaxWritesEach; ++i) {
                    // Writer and round make each name unique, for example w2-17, so a lost task
                    // can be named and cannot be hidden by another with the same name.
                    const QString name = QStringLiteral("w%1-%2").arg(w).arg(i);
                    const Reply r = call(port, "POST", "/FocusItem/list", json(QJsonArray{task(name)}), token);
                    // Any answer but 200, a lost connection included, ends this writer. That is
                    // how the threads notice that the server is gone.
                    if (r.status != 200)
                        return;
                    {
                        // The list is shared by the four writers, so adding to it needs the lock.
                        // A name goes in only after its 200 arrived, because the promise being
                        // tested covers acknowledged writes alone.
                        std::lock_guard lock(mutex);
                        acknowledged << name;
                    }
                    if (call(port, "POST", "/Reward/points", "1", token).status != 200)
                        return;
                    ++acknowledgedPoints;
                    ++total;
                }
            });
        }
        // Kill mid-stream, once a fair number of writes went through (bounded wait).
        for (int i = 0; i < 600 && total.load() < 60; ++i)
            QThread::msleep(10);
        // The kill comes before the join because the writers should still be sending. Joining
        // first would wait until they had finished their 400 rounds each, and nothing would be in
        // flight.
        server->kill();
        for (auto &t : writers)
            t.join();
        QVERIFY(acknowledged.size() > 0);

        server = std::make_unique<ServerProcess>();
        QVERIFY2(server->start(url, arguments), qPrintable(server->failure()));
        const QString token2 = call(server->port(), "POST", "/login", credentials("writer", "password-1")).json()[u"token"].toString();
        const Reply r = call(server->port(), "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, token2);
        QCOMPARE(r.status, 200);
        QSet<QString> present;
        for (const QJsonValue &t : r.json()[u"items"].toArray())
            present.insert(t[u"name"].toString());
        for (const QString &name : std::as_const(acknowledged))
            QVERIFY2(present.contains(name), qPrintable(name + " was acknowledged but is gone"));
        // At least, not exactly: a write may have been committed and its answer lost in the kill,
        // in which case it is stored but not counted. For the same reason extra tasks in the
        // bundle are not an error.
        QVERIFY(r.json()[u"user"][u"points"].toInt() >= acknowledgedPoints.load());
        QCOMPARE(server->terminate(), 0);
        QCOMPARE(m_backend.integrityCheck(url), QStringLiteral("ok"));
    }

    // ------------------------------------------------------------ hostile clients

    // Idle, slow-head, slow-body and kept-alive-but-silent connections, several hundred of each
    // kind in all (far more than the server has threads), do not stop another client.
    void slowAndIdleClientsDoNotStarveOthers() {
        const Account a = newAccount();
        std::vector<RawConnection> held;
        // Connections are dealt out over five addresses, 100 to each. With four kinds of behaviour
        // in turn, the pattern repeats every 20 connections, so each address ends up holding 25 of
        // each kind.
        const char *sources[] = {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14", "127.0.0.15"};
        for (int i = 0; i < 500; ++i) {
            RawConnection c;
            QVERIFY2(c.open(m_server.port(), sources[i % 5]), "could not connect");
            switch (i % 4) {
            case 0: break; // says nothing
            case 1: QVERIFY(c.send("GET /healthz HTTP/1.1\r\nHost: x\r\n")); break; // head never ends
            // The blank line that ends a request head is never sent, so the server cannot answer
            // yet. The next kind finishes its head but sends 1 byte of the 1000 it announced.
            case 2: QVERIFY(c.send("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{")); break;
            case 3:
                QVERIFY(c.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
                QCOMPARE(statusOf(c.readResponse()), 200); // then stays, silent
                break;
            }
            // Moved into the vector so that the connection outlives this round of the loop. All
            // 500 have to be open together while the requests below are timed against them.
            held.push_back(std::move(c));
        }
        for (int i = 0; i < 20; ++i) {
            const Reply r = callFrom(m_server.port(), "127.0.0.1", "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {},
                                     {"Authorization: Bearer " + a.token.toLatin1()});
            QCOMPARE(r.status, 200);
        }
        // A login (the password threads) and a write get through as well.
        QCOMPARE(req("POST", "/login", credentials(a.name, a.password)).status, 200);
        QCOMPARE(req("POST", "/Reward/points", "5", a.token).status, 200);
        // Every held connection is still open: they were not simply dropped to make room.
        int open = 0;
        // A timeout of 0 asks whether the connection is closed at this moment without waiting, and
        // the short circuit skips that for one that is not open. Each connection still open adds
        // 1.
        for (RawConnection &c : held)
            open += c.isOpen() && !c.waitClosed(0);
        QCOMPARE(open, 500);
    }

    void deadlinesCloseSlowClients_data() {
        QTest::addColumn<QByteArray>("start"); // sent at once
        QTest::addColumn<QByteArray>("drip");  // then sent every 200 ms, if not empty
        QTest::newRow("never speaks") << QByteArray() << QByteArray();
        // The drip comes every 200 ms, well inside the limit of one second. The connection is
        // closed only if the limit covers the whole head or body. One that started again with each
        // piece received would let such a client stay as long as it liked.
        QTest::newRow("head a line at a time") << QByteArray("GET /healthz HTTP/1.1\r\n") << QByteArray("X-A: b\r\n");
        QTest::newRow("request line a byte at a time") << QByteArray("G") << QByteArray("E");
        QTest::newRow("body a byte at a time")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n") << QByteArray(" ");
        QTest::newRow("chunked body a chunk at a time")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
            << QByteArray("1\r\n \r\n");
        QTest::newRow("idle after an answer") << QByteArray("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray();
    }
    void deadlinesCloseSlowClients() {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, drip);
        // Started by the first row and shared by the later ones, since each row needs the same
        // short limits. A port of 0 tells that it has not been started yet.
        static ServerProcess strict;
        if (strict.port() == 0)
            QVERIFY2(strict.start(m_databaseUrl, {"--head-timeout", "1s", "--body-timeout", "1s", "--idle-timeout", "1s"}),
                     qPrintable(strict.failure()));
        RawConnection c;
        QVERIFY(c.open(strict.port()));
        if (!start.isEmpty())
            QVERIFY(c.send(start));
        // Bounded: a server without deadlines keeps the connection for the whole 15 s.
        bool closed = false;
        for (int i = 0; i < 75 && !closed; ++i) {
            // The wait also sets the pace of the drip. 75 rounds of 200 ms make the 15 seconds
            // after which the case gives up.
            closed = c.waitClosed(200);
            // A failed send suggests that the other side is gone, but that alone does not count:
            // the close has to be seen within another second.
            if (!closed && !drip.isEmpty() && !c.send(drip))
                closed = c.waitClosed(1000);
        }
        QVERIFY2(closed, "the server kept a slow connection open");
        QCOMPARE(call(strict.port(), "GET", "/healthz").status, 200);
    }

    // Ten connections each with an unfinished head, an unfinished body and complete silence are
    // open when the signal arrives. The health request beforehand shows that the server was up and
    // answering with them in place. Afterwards it must exit with 0 and each connection must be
    // closed.
    void sigtermEndsTheServerWhateverClientsDo() {
        ServerProcess server;
        QVERIFY2(server.start(m_databaseUrl), qPrintable(server.failure()));
        std::vector<RawConnection> held;
        for (int i = 0; i < 30; ++i) {
            RawConnection c;
            QVERIFY(c.open(server.port()));
            QVERIFY(c.send(i % 3 == 0   ? QByteArray("GET /healthz HTTP/1.1\r\n")
                           : i % 3 == 1 ? QByteArray("POST /login HTTP/1.1\r\nContent-Length: 50\r\n\r\n{")
                                        : QByteArray()));
            held.push_back(std::move(c));
        }
        QCOMPARE(call(server.port(), "GET", "/healthz").status, 200);
        // terminate() waits at most 15 s; the old server waited for its slow clients for ever.
        QCOMPARE(server.terminate(), 0);
        for (RawConnection &c : held)
            QVERIFY(c.waitClosed(1000));
    }

    void oversizedAndOddBodies_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray twoMiB(2 * 1024 * 1024, ' ');
        QByteArray chunked;
        // Chunk sizes are hexadecimal: 10000 is 65536 bytes, and 32 such chunks make 2 MiB, the
        // same amount as in the rows with a Content-Length. The chunk of size 0 ends the body.
        for (int i = 0; i < 32; ++i)
            chunked += "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
        chunked += "0\r\n\r\n";
        QTest::newRow("chunked, 2 MiB") << "POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked
                                        << 413;
        QTest::newRow("announced 2 MiB, sent") << "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n\r\n" + twoMiB
                                               << 413;
        // Here the client sends only its head and waits for leave to go on. The refusal has to
        // come from the announced length alone, as a server that waited for the body would wait in
        // vain.
        QTest::newRow("announced 2 MiB, waits for 100-continue")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2097152\r\n\r\n")
            << 413;
        QTest::newRow("announced 1 TiB")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 1099511627776\r\n\r\n") << 413;
        // The two chunks hold 5 and 0x1f, that is 31, bytes, and the cut falls inside the key
        // "Username". The pieces must be joined before parsing. A 401 means that the credentials
        // were read and found unknown, while a wrongly joined body would have given 400.
        QTest::newRow("chunked, small, accepted")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5\r\n{\"Use\r\n1f\r\nrname\":\"nobody\",\"Password\":\"x\"}\r\n0\r\n\r\n")
            << 401;
        // Without a length or chunked coding a request has no body in HTTP/1.1. The login
        // therefore sees an empty one and answers 400. Had the bytes after the head been taken as
        // a body, the answer would have been 401.
        QTest::newRow("no length: the body is not read as one")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\n\r\n{\"Username\":\"nobody\",\"Password\":\"x\"}") << 400;
        // The fields are tiny, so it is their number that breaks the limit. The two rows after
        // this one break a limit by size with a single field.
        QByteArray manyFields = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < 200; ++i)
            manyFields += "X-F" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("200 header fields") << manyFields + "\r\n" << 431;
        QTest::newRow("a 20 KiB header field")
            << "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(20 * 1024, 'a') + "\r\n\r\n" << 431;
        QTest::newRow("a 200 KiB header field")
            << "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(200 * 1024, 'a') + "\r\n\r\n" << 431;
    }
    void oversizedAndOddBodies() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RawConnection c;
        QVERIFY(c.open(m_server.port(), "127.0.0.16"));
        c.send(request); // the server may close before all of it is taken
        const QByteArray response = c.readResponse();
        QCOMPARE(statusOf(response), status);
        if (status == 413)
            QVERIFY(!QJsonDocument::fromJson(bodyOf(response)).object().value("error").toString().isEmpty());
        QCOMPARE(req("GET", "/healthz").status, 200);
    }

    // Bodies are never kept past the limit, however long they are when chunked.
    void hugeChunkedBodiesCostNoMemory() {
        const qint64 pid = m_server.pid();
        // Resets the recorded peak first, so that memory used by earlier cases does not count
        // against this one. The starting figure is read after the reset and before the senders
        // begin.
        QVERIFY(resetPeakResident(pid));
        const qint64 before = residentKiB(pid);
        std::vector<std::thread> senders;
        std::atomic<int> refused{0};
        for (int s = 0; s < 4; ++s) {
            senders.emplace_back([&] {
                RawConnection c;
                if (!c.open(m_server.port(), "127.0.0.17"))
                    return;
                c.send("POST /FocusItem/list HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
                // Each chunk is 0x100000 bytes, or 1 MiB, and up to 48 are sent by each of the
                // four threads. The loop stops at the first failed send, because the server may
                // answer and close before it has been given everything. The bracket as filler
                // would look like endless nesting to a parser that got to see it.
                const QByteArray chunk = "100000\r\n" + QByteArray(0x100000, '[') + "\r\n";
                for (int i = 0; i < 48 && c.send(chunk); ++i) {
                }
                c.send("0\r\n\r\n");
                // Adds 1 only for a 413. A thread that could not connect adds nothing, so the
                // comparison with 4 fails for it too.
                refused += statusOf(c.readResponse(30000)) == 413;
            });
        }
        for (auto &t : senders)
            t.join();
        QCOMPARE(refused.load(), 4);
        const qint64 peak = peakResidentKiB(pid);
        // 4 x 48 MiB went in; reading them whole would have taken 192 MiB and more.
        QVERIFY2(peak - before < 48 * 1024, qPrintable(QStringLiteral("peak %1 KiB over %2 KiB").arg(peak).arg(before)));
    }

    // ------------------------------------------------------------ names, throttling, tokens

    void longNamesAreRefusedBeforeAnyWork() {
        const qint64 pid = m_server.pid();
        const qint64 before = residentKiB(pid);
        const QString huge(500'000, u'n');
        // The number at the end makes each name different, so a server that remembered failed
        // names would keep a new entry of full size for each of the 50 requests.
        for (int i = 0; i < 50; ++i) {
            const QString name = huge + QString::number(i);
            const Reply login = callFrom(m_server.port(), "127.0.0.18", "POST", "/login", credentials(name, "password-1"));
            QCOMPARE(login.status, 400);
        }
        QCOMPARE(callFrom(m_server.port(), "127.0.0.18", "POST", "/Login/register", credentials(huge, "password-1")).status, 400);
        // Much shorter input is refused as well: a password of 1001 characters, and below it a
        // name of 101. Both would pass if only the size of the body were limited.
        QCOMPARE(callFrom(m_server.port(), "127.0.0.18", "POST", "/Login/register",
                          credentials("long-password", QString(1001, u'p'))).status, 400);
        QCOMPARE(callFrom(m_server.port(), "127.0.0.18", "POST", "/login", credentials(QString(101, u'n'), "password-1")).status,
                 400);
        if (!kResidentFiguresMean)
            QSKIP("the answers were checked; memory figures mean nothing under AddressSanitizer");
        // Keeping each failed name (1 MB as UTF-16) would have taken 50 MB; what the requests
        // used is handed back within a second or so.
        qint64 after = 0;
        // Looks every 200 ms for at most 10 seconds and stops as soon as the figure is low enough.
        // The bound of 16 MiB lies well below the 50 MB that keeping the names would take, yet
        // leaves room for ordinary variation.
        for (int i = 0; i < 50; ++i) {
            after = residentKiB(pid);
            if (after - before < 16 * 1024)
                break;
            QThread::msleep(200);
        }
        QVERIFY2(after - before < 16 * 1024, qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(before).arg(after)));
    }

    // The rows cover control characters, marks that change the direction of text, characters of no
    // width, names with nothing visible in them, and spaces at either end. What they share is that
    // two different names could look the same on screen.
    void namesWithInvisibleCharactersAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("NUL") << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
        QTest::newRow("line feed") << QStringLiteral("ab\ncd");
        QTest::newRow("carriage return") << QStringLiteral("ab\rcd");
        QTest::newRow("tab") << QStringLiteral("ab\tcd");
        QTest::newRow("right-to-left override") << QStringLiteral("ab\u202Ecd");
        QTest::newRow("bidi isolate") << QStringLiteral("ab\u2067cd");
        QTest::newRow("zero-width space only") << QStringLiteral("\u200B");
        QTest::newRow("zero-width joiner inside") << QStringLiteral("ab\u200Dcd");
        QTest::newRow("byte order mark inside") << QStringLiteral("ab\uFEFFcd");
        QTest::newRow("line separator") << QStringLiteral("ab\u2028cd");
        QTest::newRow("no-break spaces only") << QStringLiteral("\u00A0\u3000");
        QTest::newRow("combining mark only") << QStringLiteral("\u0301");
        QTest::newRow("trailing space") << QStringLiteral("Alice ");
        QTest::newRow("leading space") << QStringLiteral(" Alice");
    }
    // The login afterwards is expected to give 401 and not 400: the rules for characters apply
    // when an account is made, not when one logs in. accountsMadeBeforeKeepWorking depends on that
    // difference.
    void namesWithInvisibleCharactersAreRefused() {
        QFETCH(QString, name);
        const Reply r = req("POST", "/Login/register", credentials(name, "password-1"));
        QCOMPARE(r.status, 400);
        QVERIFY(!r.error().isEmpty());
        QCOMPARE(req("POST", "/login", credentials(name, "password-1")).status, 401); // no account was made
    }

    // The letter e followed by U+0301 becomes the single character U+00E9 in composed form. The
    // first check guards the case itself: if both forms were equal, the rest would pass without
    // testing anything.
    void namesAreStoredInNfc() {
        const QString decomposed = QStringLiteral("Ame\u0301lie-%1").arg(QCoreApplication::applicationPid());
        const QString composed = decomposed.normalized(QString::NormalizationForm_C);
        QVERIFY(composed != decomposed);
        const Reply reg = req("POST", "/Login/register", credentials(decomposed, "password-1"));
        QCOMPARE(reg.status, 200);
        QCOMPARE(reg.json()[u"name"].toString(), composed);
        // Either form logs in; the composed one is the same account and cannot be taken again.
        QCOMPARE(req("POST", "/login", credentials(decomposed, "password-1")).status, 200);
        QCOMPARE(req("POST", "/login", credentials(composed, "password-1")).status, 200);
        QCOMPARE(req("POST", "/Login/register", credentials(composed, "password-2")).status, 409);
    }

    void accountsMadeBeforeKeepWorking() {
        // A name stored before names were normalised (and before control characters were
        // refused) still logs in, with exactly the form it was made with.
        const Account a = newAccount();
        // The name contains a separate U+0308 and a zero-width space. Registration would compose
        // the first and refuse the second, so the row has to be changed directly in the database.
        const QString oldName = QStringLiteral("O\u0308ld\u200B-%1").arg(QCoreApplication::applicationPid());
        const QString sql = QStringLiteral("UPDATE users SET name = '%1' WHERE id = %2").arg(oldName).arg(a.id);
        QVERIFY(!m_backend.query(m_databaseUrl, sql).startsWith("error"));
        QCOMPARE(req("POST", "/login", credentials(oldName, a.password)).status, 200);
        // The name the account was registered with must stop working. Otherwise the server would
        // be answering from something it remembered and not from the row.
        QCOMPARE(req("POST", "/login", credentials(a.name, a.password)).status, 401);
    }

    void failedLoginsLockOutOnlyTheirSource() {
        // The suite's server allows 3 failures per name and address.
        const Account owner = newAccount();
        const Account other = newAccount();
        const char *attacker = "127.0.0.21";
        for (int i = 0; i < 3; ++i)
            QCOMPARE(callFrom(m_server.port(), attacker, "POST", "/login", credentials(owner.name, "guess")).status, 401);
        const Reply locked = callFrom(m_server.port(), attacker, "POST", "/login", credentials(owner.name, owner.password));
        QCOMPARE(locked.status, 429);
        // toInt() gives 0 for a missing or unreadable header, so the lower bound also checks that
        // the header is there. The upper bound is 15 minutes in seconds, 900.
        const int retry = headerOf(locked.headers + "\r\n\r\n", "Retry-After").toInt();
        QVERIFY2(retry > 0 && retry <= 15 * 60, locked.headers.constData());
        // The owner, from elsewhere, is not locked out; the attacker may still try other names.
        QCOMPARE(callFrom(m_server.port(), "127.0.0.22", "POST", "/login", credentials(owner.name, owner.password)).status,
                 200);
        QCOMPARE(callFrom(m_server.port(), attacker, "POST", "/login", credentials(other.name, other.password)).status, 200);
    }

    // Each of the four failures uses another name, so no single name has more than one and the
    // limit per name cannot be what refuses the fifth attempt. The account is made through the
    // suite's server, which shares the database, and so does not use up anything at this server.
    void failedLoginsAreLimitedPerAddress() {
        ServerProcess server;
        QVERIFY2(server.start(m_databaseUrl, {"--login-max-failures-per-address", "4"}), qPrintable(server.failure()));
        const Account a = newAccount();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(callFrom(server.port(), "127.0.0.23", "POST", "/login", credentials(QStringLiteral("name%1").arg(i), "x"))
                         .status,
                     401);
        // Any name, even with the right password, from that address only.
        const Reply r = callFrom(server.port(), "127.0.0.23", "POST", "/login", credentials(a.name, a.password));
        QCOMPARE(r.status, 429);
        QVERIFY(headerOf(r.headers + "\r\n\r\n", "Retry-After").toInt() > 0);
        QCOMPARE(callFrom(server.port(), "127.0.0.24", "POST", "/login", credentials(a.name, a.password)).status, 200);
        QCOMPARE(server.terminate(), 0);
    }

    // Three registrations fill the allowance of one address and the fourth gets 429. The login
    // that follows must answer 401, which shows both that no account was made and that logging in
    // is not blocked by the limit on registering. Another address can still register.
    void registrationIsLimitedPerAddress() {
        ServerProcess server;
        QVERIFY2(server.start(m_databaseUrl, {"--register-max-per-address", "3"}), qPrintable(server.failure()));
        const QString prefix = QStringLiteral("reg%1-").arg(QCoreApplication::applicationPid());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(callFrom(server.port(), "127.0.0.31", "POST", "/Login/register", credentials(prefix + QString::number(i), "password-1"))
                         .status,
                     200);
        const Reply refused = callFrom(server.port(), "127.0.0.31", "POST", "/Login/register", credentials(prefix + "x", "password-1"));
        QCOMPARE(refused.status, 429);
        QVERIFY(headerOf(refused.headers + "\r\n\r\n", "Retry-After").toInt() > 0);
        QCOMPARE(callFrom(server.port(), "127.0.0.31", "POST", "/login", credentials(prefix + "x", "password-1")).status, 401);
        QCOMPARE(callFrom(server.port(), "127.0.0.32", "POST", "/Login/register", credentials(prefix + "y", "password-1")).status, 200);
        QCOMPARE(server.terminate(), 0);
    }

    void forwardedForOnlyFromTrustedProxies_data() {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted proxy") << true;
        QTest::newRow("no trusted proxy") << false;
    }
    void forwardedForOnlyFromTrustedProxies() {
        QFETCH(bool, trusted);
        ServerProcess server;
        QStringList args{"--login-max-failures", "2"};
        if (trusted)
            args << "--trusted-proxies" << "127.0.0.41";
        QVERIFY2(server.start(m_databaseUrl, args), qPrintable(server.failure()));
        const Account a = newAccount();
        auto loginVia = [&](const QByteArray &forwardedFor, const QString &password) {
            return callFrom(server.port(), "127.0.0.41", "POST", "/login", credentials(a.name, password),
                            {"X-Forwarded-For: " + forwardedFor})
                .status;
        };
        QCOMPARE(loginVia("203.0.113.5", "wrong"), 401);
        QCOMPARE(loginVia("198.51.100.1, 203.0.113.5", "wrong"), 401); // the proxy's own entry counts
        // Believed: the client at 203.0.113.5 is locked, another client behind the proxy is not.
        // Not believed: every request is the proxy's, so the proxy itself is locked.
        QCOMPARE(loginVia("203.0.113.5", a.password), 429);
        QCOMPARE(loginVia("198.51.100.7", a.password), trusted ? 200 : 429);
        QCOMPARE(server.terminate(), 0);
    }

    // Follows four tokens of one account. The first is logged out by itself. The second is logged
    // out while the third goes on working, then the third loses its row in the database, and the
    // fourth loses its user. After each step the very next request has to be refused.
    void revokedTokensAreRefusedAtOnce() {
        Account a = newAccount();
        // Logout: 204 with or without a body, then the token is dead everywhere.
        QCOMPARE(req("GET", "/api/Template", {}, a.token).status, 200);
        const Reply out = req("POST", "/Login/logout", "{\"ignored\":true}", a.token);
        QCOMPARE(out.status, 204);
        QVERIFY(out.body.isEmpty());
        QCOMPARE(req("GET", "/api/Template", {}, a.token).status, 401);
        QCOMPARE(req("POST", "/Login/logout", {}, a.token).status, 401);
        QCOMPARE(req("POST", "/Login/logout").status, 401);
        QCOMPARE(call(m_server.port(), "POST", "/Login/logout", {}, {}, "Bearer not-a-token").status, 401);
        // Another session of the same account is not touched.
        const QString second = req("POST", "/login", credentials(a.name, a.password)).json()[u"token"].toString();
        const QString third = req("POST", "/login", credentials(a.name, a.password)).json()[u"token"].toString();
        QCOMPARE(req("POST", "/Login/logout", {}, second).status, 204);
        QCOMPARE(req("GET", "/api/Template", {}, third).status, 200);

        // Operators: a token row deleted by hand, then the user deleted, each take effect at once
        // (the server has just used both, so a cache would still hold them).
        QVERIFY(!m_backend.query(m_databaseUrl, "DELETE FROM tokens WHERE user_id = " + QString::number(a.id))
                     .startsWith("error"));
        QCOMPARE(req("GET", "/api/Template", {}, third).status, 401);
        // The rows deleted above were all the tokens of this user, so a new login is needed. It
        // also shows that removing tokens does not harm the account.
        const QString fourth = req("POST", "/login", credentials(a.name, a.password)).json()[u"token"].toString();
        QCOMPARE(req("GET", "/api/Template", {}, fourth).status, 200);
        QVERIFY(!m_backend.query(m_databaseUrl, "DELETE FROM users WHERE id = " + QString::number(a.id)).startsWith("error"));
        QCOMPARE(req("GET", "/api/Template", {}, fourth).status, 401);
        // The bundle is asked for separately, because it can be answered from a cache and must not
        // skip the check that other routes make.
        QCOMPARE(req("GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, fourth).status, 401);
    }

    // A bundle answered from the cache (plain, or compressed for gzip) still has its token
    // checked in the database, on every process sharing it, and still follows every change.
    void cachedBundlesStillCheckTheToken_data() {
        QTest::addColumn<QByteArray>("accept");
        QTest::newRow("plain") << QByteArray();
        QTest::newRow("gzip") << QByteArray("gzip");
    }
    // Two servers run on one database, and the same account holds two tokens. Both are used on
    // both servers until the bundle is in the caches. After that a change, a logout and a deletion
    // made in one place have to show at the other at once, so neither process may rely on what it
    // remembers alone.
    void cachedBundlesStillCheckTheToken() {
        QFETCH(QByteArray, accept);
        ServerProcess second;
        QVERIFY2(second.start(m_databaseUrl), qPrintable(second.failure()));
        const Account a = newAccount();
        const QString other = req("POST", "/login", credentials(a.name, a.password)).json()[u"token"].toString();
        const std::string path = "/FocusItem/getmydataV2?TodayStr=20261214";
        const auto get = [&](int port, const QString &token) { return bundleWith(port, path, token, accept); };
        // Both tokens ask for the same bundle in turn, so a rendering made for one session is
        // there when the other asks. That is what makes the later refusal of just one of them
        // meaningful.
        for (int port : {m_server.port(), second.port()}) {
            for (int i = 0; i < 3; ++i) { // rendered once, then from the cache
                QCOMPARE(get(port, a.token).status, 200);
                QCOMPARE(get(port, other).status, 200);
            }
        }
        // A change through one process shows at once through the other.
        createTask(a, "seen everywhere");
        QCOMPARE(get(second.port(), a.token).json()[u"items"].toArray().size(), 1);
        // A logout on one process refuses the token on both.
        QCOMPARE(call(second.port(), "POST", "/Login/logout", {}, a.token).status, 204);
        QCOMPARE(get(m_server.port(), a.token).status, 401);
        QCOMPARE(get(second.port(), a.token).status, 401);
        // The other session of the same account must go on working, so a logout may not end more
        // than its own token.
        QCOMPARE(get(m_server.port(), other).status, 200);
        // So does deleting the user by hand.
        QVERIFY(!m_backend.query(m_databaseUrl, "DELETE FROM users WHERE id = " + QString::number(a.id)).startsWith("error"));
        QCOMPARE(get(m_server.port(), other).status, 401);
        QCOMPARE(get(second.port(), other).status, 401);
        QCOMPARE(second.terminate(), 0);
    }

    // Like expiredToken, but on the route for the bundle, where repeated requests can be answered
    // from the cache. Expiry has to be noticed there too. Logging out with the expired token is
    // refused like any other request made with it.
    void expiredTokenTwoSeconds() {
        ServerProcess shortLived;
        QVERIFY2(shortLived.start(m_databaseUrl, {"--token-lifetime", "2s"}), qPrintable(shortLived.failure()));
        const Account a = newAccount();
        const QString token = call(shortLived.port(), "POST", "/login", credentials(a.name, a.password)).json()[u"token"].toString();
        QCOMPARE(call(shortLived.port(), "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, token).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(call(shortLived.port(), "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, token).status,
                                  401, 15000);
        QCOMPARE(call(shortLived.port(), "POST", "/Login/logout", {}, token).status, 401);
        QCOMPARE(shortLived.terminate(), 0);
    }

    // ------------------------------------------------------------ the bundle cache and the pool

    // One account asking for many days: the cache stays within its budget, and every answer is
    // still right.
    void bundleCacheIsBoundedInBytes() {
        if (m_backend.isPostgres())
            QSKIP("the cache and the answer budget sit above the database: the SQLite run covers them");
        ServerProcess server;
        QVERIFY2(server.start(m_databaseUrl, {"--bundle-cache", "8M"}), qPrintable(server.failure()));
        const Account a = newAccount();
        for (int batch = 0; batch < 4; ++batch) {
            QJsonArray tasks;
            for (int i = 0; i < 1000; ++i)
                tasks.append(task(QStringLiteral("task %1 %2 with a name of an ordinary length").arg(batch).arg(i)));
            QCOMPARE(call(server.port(), "POST", "/FocusItem/list", json(tasks), a.token).status, 200);
        }
        // Read after the tasks have been stored, so that the memory spent on creating them is not
        // counted as growth of the cache.
        const qint64 before = residentKiB(server.pid());
        qsizetype bundleBytes = 0;
        const QDate first(2026, 10, 1);
        // The tasks are open, so each of the 50 days contains all 4000 of them. Each day is a
        // separate question with an answer of full size, which is the most demanding pattern for
        // the cache.
        for (int day = 0; day < 50; ++day) {
            const std::string path = "/FocusItem/getmydataV2?TodayStr=" + first.addDays(day).toString("yyyyMMdd").toStdString();
            const Reply r = call(server.port(), "GET", path, {}, a.token);
            QCOMPARE(r.status, 200);
            QCOMPARE(r.json()[u"items"].toArray().size(), 4000);
            bundleBytes = r.body.size();
        }
        // Makes sure that the case can tell anything: 50 bundles of more than 400,000 bytes are
        // over 20 MB, well above the 8M given to the cache.
        QVERIFY(bundleBytes > 400'000);
        if (!kResidentFiguresMean) {
            // QSKIP leaves the function, so the server is stopped and its exit code checked before
            // it.
            QCOMPARE(server.terminate(), 0);
            QSKIP("the answers were checked; memory figures mean nothing under AddressSanitizer");
        }
        // 50 different days of a bundle this size kept whole would be 50 x bundleBytes. The server
        // hands freed memory back within a second or so; wait for that, boundedly.
        qint64 grown = 0;
        for (int i = 0; i < 50; ++i) {
            // Growth is in KiB and the bundle in bytes, hence the factor of 1024. The bound of 20
            // bundles lies above the budget of the cache for bundles of this size and well below
            // the 50 that would pile up without one.
            grown = residentKiB(server.pid()) - before;
            if (grown * 1024 < 20 * bundleBytes)
                break;
            QThread::msleep(200);
        }
        QVERIFY2(grown * 1024 < 20 * bundleBytes,
                 qPrintable(QStringLiteral("grew %1 KiB; bundle %2 bytes").arg(grown).arg(bundleBytes)));
        QCOMPARE(server.terminate(), 0);
    }

    // Many more concurrent writes than database connections: all succeed, and the process never
    // opens more connections than its pool allows.
    void requestsWaitForAPooledConnection() {
        const QString url = m_backend.freshDatabase();
        ServerProcess server;
        // Sixteen threads share two database connections, so many requests have to wait for one.
        // With 64 sent together, a server that gave up at once when no connection is free would
        // fail some of them.
        QVERIFY2(server.start(url, {"--db-connections", "2", "--threads", "16"}), qPrintable(server.failure()));
        const Account a = accountOn(server.port());
        constexpr int kRequests = 64;
        std::latch go(kRequests);
        std::atomic<int> ok{0};
        std::atomic<int> maxConnections{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kRequests; ++i) {
            threads.emplace_back([&] {
                go.arrive_and_wait();
                ok += call(server.port(), "POST", "/Reward/points", "1", a.token).status == 200;
            });
        }
        // The path of the URL is a slash and the name of the database, and mid(1) removes the
        // slash.
        const QString dbName = QUrl(url).path().mid(1);
        // While the workers run, this thread samples 20 times how many sessions the database sees
        // and keeps the highest number. The query leaves out its own session. SQLite has no such
        // sessions to count, so there the case rests on the answers and the final sum.
        if (m_backend.isPostgres()) {
            for (int i = 0; i < 20; ++i) {
                const int n = m_backend.query(url, "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + dbName +
                                                       "' AND pid <> pg_backend_pid()")
                                  .toInt();
                maxConnections = std::max(maxConnections.load(), n);
                QThread::msleep(5);
            }
        }
        for (auto &t : threads)
            t.join();
        QCOMPARE(ok.load(), kRequests);
        // Each request adds one point, so the balance must equal the number of requests. A lost
        // update would show here even if each answer had been 200.
        QCOMPARE(call(server.port(), "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, a.token).json()[u"user"][u"points"].toInt(), kRequests);
        if (m_backend.isPostgres())
            QVERIFY2(maxConnections.load() <= 2, qPrintable(QString::number(maxConnections.load())));
        QCOMPARE(server.terminate(), 0);
    }

    // A database that drops every connection (a restart, a failover) costs no failed request.
    void brokenConnectionsAreReplaced() {
        if (!m_backend.isPostgres())
            QSKIP("PostgreSQL only: SQLite connections do not break");
        const QString url = m_backend.freshDatabase();
        ServerProcess server;
        QVERIFY2(server.start(url, {"--db-connections", "4"}), qPrintable(server.failure()));
        const Account a = accountOn(server.port());
        for (int round = 0; round < 3; ++round) {
            // Ordinary requests first, so that the server holds open connections. Without any
            // there would be nothing to break, and the check on the number killed would fail.
            for (int i = 0; i < 8; ++i)
                QCOMPARE(call(server.port(), "POST", "/Reward/points", "1", a.token).status, 200);
            const QString dbName = QUrl(url).path().mid(1);
            // Ends the sessions on this database except the one that runs the query and returns
            // how many there were. A failure comes back as text that toInt() reads as 0, and it is
            // then shown in the message.
            const QString killed = m_backend.query(
                url, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = '" + dbName +
                                   "' AND pid <> pg_backend_pid()");
            QVERIFY2(killed.toInt() >= 1, qPrintable(killed));
            // One read and one write straight after the break, as both have to recover without the
            // client noticing. The empty reorder changes nothing, so the account is the same in
            // each round.
            QCOMPARE(call(server.port(), "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, a.token).status, 200);
            QCOMPARE(call(server.port(), "PUT", "/api/Template/reorder", "[]", a.token).status, 204);
        }
        QCOMPARE(server.terminate(), 0);
    }

    // ------------------------------------------------------------ HTTP framing

    void ambiguousFramingIsRefused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("closes");
        // Two lengths, or a length beside chunked coding, leave it open where the body ends. If a
        // proxy and the server chose differently, bytes that one took for a body would be a new
        // request to the other. The server therefore has to refuse and not choose.
        QTest::newRow("two differing Content-Length")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n{\"a\":1}") << true;
        QTest::newRow("Content-Length with chunked")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "0\r\n\r\n")
            << true;
        QTest::newRow("chunked with Content-Length after it")
            << QByteArray("POST /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n"
                          "0\r\n\r\n")
            << true;
        // This row and those after it put a control character into the target in percent-encoded
        // form. They are in the same table because the expected outcome is the same: 400, a JSON
        // error and a closed connection.
        QTest::newRow("encoded NUL in the path") << QByteArray("GET /healthz%00 HTTP/1.1\r\nHost: x\r\n\r\n") << true;
        QTest::newRow("encoded line feed in the path")
            << QByteArray("GET /FocusItem%0a HTTP/1.1\r\nHost: x\r\n\r\n") << true;
        QTest::newRow("encoded escape in the query")
            << QByteArray("GET /FocusItem/getmydataV2?TodayStr=2026%1B1214 HTTP/1.1\r\nHost: x\r\n\r\n") << true;
        QTest::newRow("encoded DEL in the path") << QByteArray("GET /healthz%7F HTTP/1.1\r\nHost: x\r\n\r\n") << true;
    }
    void ambiguousFramingIsRefused() {
        QFETCH(QByteArray, request);
        QFETCH(bool, closes);
        RawConnection c;
        QVERIFY(c.open(m_server.port(), "127.0.0.51"));
        QVERIFY(c.send(request));
        const QByteArray response = c.readResponse();
        QCOMPARE(statusOf(response), 400);
        QVERIFY(!QJsonDocument::fromJson(bodyOf(response)).object().value("error").toString().isEmpty());
        // After such a request it is not certain where the next one starts, so whatever else
        // arrives on the connection must not be read as one.
        if (closes)
            QVERIFY2(c.waitClosed(5000), "the connection stayed open after ambiguous framing");
    }

    // The counterpart to the case above, so that the refusals do not go too far. Two lengths that
    // agree leave no doubt, and the request has to be carried out: the new account gets 7 points
    // and the answer is the balance, 7.
    void equalDuplicateLengthsAndPlainPathsStillWork() {
        const Account a = newAccount();
        RawConnection c;
        QVERIFY(c.open(m_server.port()));
        const QByteArray body = "7";
        QVERIFY(c.send("POST /Reward/points HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + a.token.toLatin1() +
                       "\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n" + body));
        const QByteArray response = c.readResponse();
        QCOMPARE(statusOf(response), 200);
        QCOMPARE(bodyOf(response), QByteArray("7"));
        // Percent-encoded printable characters are fine.
        QCOMPARE(req("GET", "/FocusItem/getmydataV2?TodayStr=%32%30%32%36%31%32%31%34", {}, a.token).status, 200);
    }

    // With id 12 the path ends in 12%00. A conversion that stopped at the NUL would read 12 and
    // delete the task. The request carries a valid token of the owner, so nothing but the encoded
    // character stands in its way, and the task must still be there afterwards.
    void encodedNulDoesNotReachATask() {
        const Account a = newAccount();
        const qint64 id = createTask(a, "keep me");
        RawConnection c;
        QVERIFY(c.open(m_server.port()));
        QVERIFY(c.send("DELETE /FocusItem/" + QByteArray::number(id) + "%00 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                       a.token.toLatin1() + "\r\n\r\n"));
        QCOMPARE(statusOf(c.readResponse()), 400);
        QCOMPARE(bundle(a)[u"items"].toArray().size(), 1);
    }

    // ------------------------------------------------------------ passwords

    void newPasswordsNeedEightCharacters_data() {
        // Characters are counted, not bytes or UTF-16 units. Seven emoji are 14 units and still
        // too short, and eight Chinese characters are enough. Spaces count and are not trimmed: a
        // space and seven digits make eight.
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("one character") << QStringLiteral("p") << 400;
        QTest::newRow("seven characters") << QStringLiteral("1234567") << 400;
        QTest::newRow("eight characters") << QStringLiteral("12345678") << 200;
        QTest::newRow("seven emoji (fourteen UTF-16 units)") << QStringLiteral("😀😀😀😀😀😀😀") << 400;
        QTest::newRow("eight Chinese characters") << QStringLiteral("密码至少需要八个") << 200;
        QTest::newRow("seven characters and spaces around") << QStringLiteral(" 1234567") << 200;
    }
    void newPasswordsNeedEightCharacters() {
        QFETCH(QString, password);
        QFETCH(int, status);
        // The tag of the row is part of the name, so each row registers a name of its own and a
        // 200 in one cannot turn into a 409 in another.
        const QString name = QStringLiteral("pw-rule-%1-%2").arg(QTest::currentDataTag()).arg(QCoreApplication::applicationPid());
        const Reply r = req("POST", "/Login/register", credentials(name, password));
        QCOMPARE(r.status, status);
        if (status == 400) {
            QVERIFY(r.error().contains("8 characters"));
            QCOMPARE(req("POST", "/login", credentials(name, password)).status, 401); // no account was made
        } else {
            QCOMPARE(req("POST", "/login", credentials(name, password)).status, 200);
        }
    }

    void accountsWithShortPasswordsStillLogIn() {
        const Account a = newAccount();
        // The Argon2id hash of "p", as an account made before the rule would have it.
        const QString hash = "$argon2id$v=19$m=65536,t=2,p=1$vVkBOXg6v6qdReJZIBo0qw$hO1EeMgRXW1EfbRNnWgo9zvK3DC9ZIDLkXsRgTcPEcE";
        // Written straight into the database, because registration refuses a password of one
        // character. The login after it must succeed, so the rule on length may be applied when a
        // password is chosen but not when it is checked.
        QVERIFY(!m_backend.query(m_databaseUrl, QStringLiteral("UPDATE users SET password_hash = '%1' WHERE id = %2").arg(hash).arg(a.id))
                     .startsWith("error"));
        QCOMPARE(req("POST", "/login", credentials(a.name, "p")).status, 200);
    }

    // Guesses at one name spread over many addresses, each far under the per-address limits,
    // are slowed for that name; the owner's usual address is not.
    void guessesAtOneNameSlowDownAcrossAddresses() {
        ServerProcess server;
        QVERIFY2(server.start(m_databaseUrl), qPrintable(server.failure()));
        const Account a = newAccount();
        // This login makes the address known for the name before the guessing starts. Without it
        // the last check on the owner would meet an address as unfamiliar as those of the guesses.
        QCOMPARE(callFrom(server.port(), "127.0.0.60", "POST", "/login", credentials(a.name, a.password)).status, 200);
        int refused = 0;
        int evaluated = 0;
        for (int i = 0; i < 16; ++i) {
            const std::string source = "127.0.1." + std::to_string(i + 1);
            const Reply r = callFrom(server.port(), source.c_str(), "POST", "/login", credentials(a.name, "guess"));
            if (r.status == 429) {
                ++refused;
                QVERIFY(headerOf(r.headers + "\r\n\r\n", "Retry-After").toInt() >= 1);
            } else {
                QCOMPARE(r.status, 401);
                ++evaluated;
            }
        }
        // Ten free failures, then at most one guess a second and then fewer.
        QVERIFY2(evaluated >= 10 && evaluated <= 12, qPrintable(QString::number(evaluated)));
        // Follows from the line above: with at most 12 of the 16 guesses evaluated, at least 4
        // were turned away.
        QVERIFY(refused >= 4);
        // The owner's address has logged in before: not slowed. Another name is not slowed either.
        QCOMPARE(callFrom(server.port(), "127.0.0.60", "POST", "/login", credentials(a.name, a.password)).status, 200);
        const Account b = newAccount();
        QCOMPARE(callFrom(server.port(), "127.0.1.200", "POST", "/login", credentials(b.name, b.password)).status, 200);
        QCOMPARE(server.terminate(), 0);
    }

    // ------------------------------------------------------------ account size

    void fieldsOverTheirLimitsAreRefused_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        // One character past the limit of 4096. The Chinese text beside it has only 1366
        // characters but 3 bytes for each, 4098 in all, so it is over only when the limit is
        // measured in bytes of UTF-8.
        const QString longAscii(4097, u'a');
        const QString longChinese(1366, u'字'); // 4098 bytes in UTF-8
        QJsonArray steps101;
        for (int i = 0; i < 101; ++i)
            steps101.append(QJsonObject{{"content", "s"}, {"isComplete", false}});
        QJsonObject nested{{"content", "deep"}, {"isComplete", false}};
        // One step to begin with and nine more wrapped around it give ten levels. Each pass puts
        // the structure so far inside a new step.
        for (int i = 0; i < 9; ++i)
            nested = QJsonObject{{"content", "deep"}, {"isComplete", false}, {"subtasks", QJsonArray{nested}}};
        QJsonArray list101;
        QJsonArray tips101;
        for (int i = 0; i < 101; ++i) {
            list101.append("r");
            tips101.append(QJsonObject{{"content", "t"}, {"confirmation", "c"}});
        }
        QJsonObject longName = task(longAscii);
        QJsonObject longContent = task("x");
        longContent[u"content"] = longChinese;
        QJsonObject manySteps = task("x");
        manySteps[u"subtasks"] = steps101;
        QJsonObject deepSteps = task("x");
        deepSteps[u"subtasks"] = QJsonArray{nested};
        QJsonObject longStep = task("x");
        longStep[u"subtasks"] = QJsonArray{QJsonObject{{"content", longAscii}, {"isComplete", false}}};
        QTest::newRow("task name") << QByteArray("POST") << QByteArray("/FocusItem/list") << json(QJsonArray{longName});
        QTest::newRow("task content, Chinese") << QByteArray("POST") << QByteArray("/FocusItem/list") << json(QJsonArray{longContent});
        QTest::newRow("101 steps") << QByteArray("POST") << QByteArray("/FocusItem/list") << json(QJsonArray{manySteps});
        QTest::newRow("steps 10 deep") << QByteArray("POST") << QByteArray("/FocusItem/list") << json(QJsonArray{deepSteps});
        QTest::newRow("a long step") << QByteArray("POST") << QByteArray("/FocusItem/list") << json(QJsonArray{longStep});
        QTest::newRow("description") << QByteArray("POST") << QByteArray("/Login/updateuserdescription") << json(longAscii);
        QTest::newRow("template steps") << QByteArray("POST") << QByteArray("/api/Template")
                                        << json(QJsonObject{{"name", "t"}, {"subtasks", list101}});
        QTest::newRow("reward name") << QByteArray("POST") << QByteArray("/Reward") << json(QJsonObject{{"name", longAscii}, {"level", 1}});
        QTest::newRow("reward pool") << QByteArray("POST") << QByteArray("/Reward/pool") << json(QJsonObject{{"rewards", list101}});
        QTest::newRow("tips") << QByteArray("POST") << QByteArray("/api/Tip") << json(tips101);
    }
    // The bodies are well-formed and of the right types, so the answer is 422 and not the 400
    // given to broken input. The state is compared before and after each row, because the rows
    // share one account and nothing of a refused request may be stored.
    void fieldsOverTheirLimitsAreRefused() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        static const Account a = newAccount();
        const QJsonObject before = state(a);
        const Reply r = req(method.constData(), path.toStdString(), body, a.token);
        QCOMPARE(r.status, 422);
        QVERIFY(!r.error().isEmpty());
        QCOMPARE(state(a), before);
    }

    // The other side of the limits: 100 steps of exactly 4096 bytes, and a name of 1365 Chinese
    // characters, which is 4095 bytes, as one more would make 4098. The whole body is about 400 KB
    // and stays below the 1 MiB allowed for a request.
    void fieldsAtTheirLimitsAreAccepted() {
        const Account a = newAccount();
        QJsonArray steps;
        for (int i = 0; i < 100; ++i)
            steps.append(QJsonObject{{"content", QString(4096, u'a')}, {"isComplete", false}});
        QJsonObject t = task(QString(1365, u'字')); // 4095 bytes
        t[u"subtasks"] = steps;
        QCOMPARE(createTasks(a, {t}).size(), 1);
        QCOMPARE(bundle(a)[u"items"].toArray().at(0)[u"subtasks"].toArray().size(), 100);
    }

    // Five lists of 2000 fill the account to exactly 10000 tasks. The tasks hold nothing but a
    // name, which shows that the other members are optional and keeps the bodies small. The limit
    // is on what is stored at the moment, so deleting a task makes room again.
    void accountTaskLimit() {
        const Account a = newAccount();
        for (int batch = 0; batch < 5; ++batch) {
            QJsonArray tasks;
            for (int i = 0; i < 2000; ++i)
                tasks.append(QJsonObject{{"name", "t"}});
            QCOMPARE(req("POST", "/FocusItem/list", json(tasks), a.token).status, 200);
        }
        // One more, alone or in a batch, is refused as a whole.
        const Reply one = req("POST", "/FocusItem/list", json(QJsonArray{task("one too many")}), a.token);
        QCOMPARE(one.status, 413);
        QVERIFY(one.error().contains("10000 tasks"));
        QCOMPARE(bundle(a)[u"items"].toArray().size(), 10000);
        // Deleting one makes room for one.
        const qint64 first = qint64(bundle(a)[u"items"].toArray().at(0)[u"id"].toDouble());
        QCOMPARE(req("DELETE", "/FocusItem/" + std::to_string(first), {}, a.token).status, 204);
        QCOMPARE(req("POST", "/FocusItem/list", json(QJsonArray{task("fits")}), a.token).status, 200);
    }

    void accountDataLimit() {
        // Templates with 100 steps of 4 KiB: about 400 KiB each, so the 32 MiB budget ends
        // within a hundred of them, far below the template count limit.
        const Account a = newAccount();
        QJsonArray steps;
        for (int i = 0; i < 100; ++i)
            steps.append(QString(4000, QChar(u'a' + i % 26)));
        const QByteArray body = json(QJsonObject{{"name", "big"}, {"subtasks", steps}});
        int created = 0;
        // Declared outside the loop because the answer that ended it is examined afterwards. 120
        // rounds are more than the budget can hold, so the loop is expected to end at a refusal.
        Reply last;
        for (int i = 0; i < 120; ++i) {
            last = req("POST", "/api/Template", body, a.token);
            if (last.status != 201)
                break;
            ++created;
        }
        QCOMPARE(last.status, 413);
        QVERIFY(last.error().contains("32 MiB"));
        // 32 MiB are 33,554,432 bytes, and a template has 400,000 bytes of steps, which gives 83
        // before any overhead. The range leaves room for what else is counted but would reveal a
        // budget that is off by a tenth or more.
        QVERIFY2(created >= 75 && created <= 85, qPrintable(QString::number(created)));
        // The number stored equals the number of answers with 201, so the refused template left
        // nothing behind.
        QCOMPARE(req("GET", "/api/Template", {}, a.token).json().toArray().size(), created);
        // Refused for good, not by chance; writes that do not add data still work.
        QCOMPARE(req("POST", "/api/Template", body, a.token).status, 413);
        QCOMPARE(req("POST", "/Reward/points", "5", a.token).status, 200);
    }

    // ------------------------------------------------------------ slow readers, admission, fairness

    // Clients that ask for a large answer and never read it are cut once the unread answers
    // pass the server's budget; a client that reads gets its whole answer.
    void clientsThatNeverReadAreCut() {
        if (m_backend.isPostgres())
            QSKIP("the cache and the answer budget sit above the database: the SQLite run covers them");
        ServerProcess server;
        QVERIFY2(server.start(m_databaseUrl, {"--unsent-answers", "16M"}), qPrintable(server.failure()));
        const int port = server.port();
        const Account a = newAccount();
        // About 8 MB of open tasks: more than a socket's buffers take in.
        for (int batch = 0; batch < 10; ++batch) {
            // A hundred tasks with 8000 characters each are about 800 KB, which fits into a
            // request of 1 MiB. Ten such lists make up the 8 MB.
            QJsonArray tasks;
            for (int i = 0; i < 100; ++i) {
                QJsonObject t = task(QStringLiteral("task %1 ").arg(i) + QString(4000, u'n'));
                t[u"content"] = QString(4000, u'c');
                tasks.append(t);
            }
            QCOMPARE(call(port, "POST", "/FocusItem/list", json(tasks), a.token).status, 200);
        }
        std::vector<RawConnection> readers(12);
        for (int i = 0; i < 12; ++i) {
            QVERIFY(readers[i].open(port, "127.0.0.70"));
            // A different day each: nothing shared between the answers.
            QVERIFY(readers[i].send("GET /FocusItem/getmydataV2?TodayStr=202612" + QByteArray::number(10 + i) +
                                    " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + a.token.toLatin1() + "\r\n\r\n"));
        }
        // Asked for while the twelve answers are pending, and for yet another day. It is read to
        // the end, so the server must not cut a client that takes its data, even with others using
        // up the budget.
        const Reply full = call(port, "GET", "/FocusItem/getmydataV2?TodayStr=20261201", {}, a.token);
        QCOMPARE(full.status, 200);
        QCOMPARE(full.json()[u"items"].toArray().size(), 1000);
        int closed = 0;
        // waitClosed() gives each connection up to 8 seconds. The answers add up to about 96 MB
        // against a budget of 16 MB, and a few may remain because part of an answer can sit in the
        // buffers of the sockets.
        for (RawConnection &c : readers)
            closed += c.waitClosed(8000) ? 1 : 0;
        // 12 answers of 8 MB against a 16 MB budget: most go.
        QVERIFY2(closed >= 8, qPrintable(QString::number(closed)));
        QCOMPARE(call(port, "GET", "/healthz").status, 200);
        QCOMPARE(server.terminate(), 0);
    }

    // Near the connection limit the oldest idle connections make room; a new client gets in.
    void idleConnectionsMakeRoomForNewClients() {
        ServerProcess server;
        QVERIFY2(server.start(m_databaseUrl, {"--max-connections", "100"}), qPrintable(server.failure()));
        const int port = server.port();
        const Account a = newAccount();
        std::vector<RawConnection> idle;
        for (int i = 0; i < 150; ++i) {
            RawConnection c;
            const std::string source = "127.0.2." + std::to_string(1 + i % 10);
            // A connection that fails to open or gets no answer is left out and not reported here.
            // The comparison with 150 after the loop catches it.
            if (!c.open(port, source.c_str()))
                continue;
            if (!c.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n") || statusOf(c.readResponse(5000)) != 200)
                continue;
            // Kept in the order of opening, so front() is the oldest and back() the newest, which
            // the checks below rely on.
            idle.push_back(std::move(c));
        }
        // Every one of them got in and was answered: older ones were closed to make room.
        QCOMPARE(int(idle.size()), 150);
        QVERIFY2(idle.front().waitClosed(5000), "the oldest idle connection was kept");
        QCOMPARE(callFrom(port, "127.0.0.71", "GET", "/healthz").status, 200);
        QCOMPARE(callFrom(port, "127.0.0.71", "GET", "/FocusItem/getmydataV2?TodayStr=20261214", {},
                          {"Authorization: Bearer " + a.token.toLatin1()})
                     .status,
                 200);
        // The newest are still there.
        QVERIFY(!idle.back().waitClosed(200));
        QCOMPARE(server.terminate(), 0);
    }

    // One account's heavy requests queue behind each other, not in front of another account's.
    void oneAccountWaitsBehindItself() {
        ServerProcess server;
        // Few threads and a cache smaller than one of these bundles, so that the heavy requests
        // have to be rendered one after another and a queue really forms.
        QVERIFY2(server.start(m_databaseUrl, {"--threads", "4", "--bundle-cache", "1M"}), qPrintable(server.failure()));
        const int port = server.port();
        const Account hog = newAccount();
        const Account other = newAccount();
        for (int batch = 0; batch < 4; ++batch) {
            QJsonArray tasks;
            for (int i = 0; i < 1000; ++i) {
                QJsonObject t = task(QStringLiteral("heavy %1").arg(i));
                t[u"content"] = QString(200, u'h');
                tasks.append(t);
            }
            QCOMPARE(call(port, "POST", "/FocusItem/list", json(tasks), hog.token).status, 200);
        }
        constexpr int kHogRequests = 16;
        std::atomic<int> hogDone{0};
        std::atomic<int> hogDoneWhenOtherFinished{-1};
        std::vector<std::thread> hogs;
        std::latch started(kHogRequests);
        for (int i = 0; i < kHogRequests; ++i) {
            hogs.emplace_back([&, i] {
                // Counts down without waiting, so each thread goes straight on to its request.
                // Only the main thread waits, until all sixteen have started.
                started.count_down();
                // Uncached: a different day each, and the cache is too small anyway.
                call(port, "GET", "/FocusItem/getmydataV2?TodayStr=202611" + std::to_string(10 + i), {}, hog.token);
                ++hogDone;
            });
        }
        started.wait();
        QThread::msleep(100); // let them reach the server's queue
        const Reply r = call(port, "GET", "/api/Template", {}, other.token);
        // Taken as soon as the light request is answered and before the join. Read later it would
        // be 16, whatever the order in which the server had worked.
        hogDoneWhenOtherFinished = hogDone.load();
        for (auto &t : hogs)
            t.join();
        QCOMPARE(r.status, 200);
        QCOMPARE(hogDone.load(), kHogRequests);
        // In one queue the other account would have waited for a dozen renderings or more.
        QVERIFY2(hogDoneWhenOtherFinished < 6, qPrintable(QString::number(hogDoneWhenOtherFinished.load())));
        QCOMPARE(server.terminate(), 0);
    }

    // The last entry in the list, 30d, is not an option but a text that the help must contain too.
    // The second run gives a port that is not a number, and the program has to stop with exit code
    // 2 and not start on some other port. The process object can be used again because the first
    // run has finished.
    void helpListsEveryOption() {
        QProcess p;
        p.start(serverBinary(), {"--help"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QByteArray help = p.readAllStandardOutput();
        for (const char *option : {"--host", "--port", "--database", "--token-lifetime", "--threads",
                                   "--login-max-failures", "--login-window", "--sqlite-sync", "--unsent-answers", "30d"})
            QVERIFY2(help.contains(option), option);
        p.start(serverBinary(), {"--port", "http"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
    }
};

// Supplies main() with a QCoreApplication and no window system, so the suite also runs on a
// machine without a display. The moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
