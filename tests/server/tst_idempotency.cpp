// Writes sent with an Idempotency-Key, against a real quillmere-server over HTTP on loopback,
// on SQLite and on PostgreSQL (QUILLMERE_TEST_BACKEND; see CMakeLists.txt).
#include "server_harness.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <latch>
#include <thread>
#include <vector>

using namespace quillmere::test;

namespace {

struct Account {
    QString name;
    QString token;
};

// QJsonDocument takes no bare string or number at its top, so the value is wrapped in an array and
// the brackets are cut off: "c" becomes ["c"] and then "c" again, quotes included. The description
// route's body is made this way.
QByteArray json(const QJsonValue &v) {
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// Registering and logging in send this same body, so the fixed password matches in both.
QByteArray credentials(const QString &name) {
    return json(QJsonObject{{"Username", name}, {"Password", "password-1"}});
}

// A single object, not a list, so that a test can send several in one array or one alone as an
// update.
QJsonObject task(const QString &name) {
    return QJsonObject{{"name", name},  {"id", QJsonValue::Null}, {"content", ""},     {"level", 1},
                       {"subtasks", QJsonValue::Null}, {"createTime", QJsonValue::Null},
                       {"completeTime", QJsonValue::Null}, {"owner", QJsonValue::Null}, {"status", 0},
                       {"index", 1}, {"color", "4294198070"}, {"startTime", QJsonValue::Null}};
}

// 86,400,000 ms, in the unit of the created_at column; expiredKeysRunAgain shifts rows by a little
// more or a little less than this.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

} // namespace

// One server and one database serve nearly all the tests, and a new account in each keeps their
// balances and items apart. Some queries find rows by idem_key alone, so the key names they use
// must not be used by another test. olderDatabaseIsMigrated has a server and a database of its
// own.
class TestIdempotency : public QObject {
    Q_OBJECT

private:
    // Declared before m_server and so destroyed after it: the temporary folder it holds outlasts
    // the server object.
    Backend m_backend;
    ServerProcess m_server;
    QString m_databaseUrl;
    int m_accounts = 0;

    // Sends no key, so a write made through it runs each time.
    Reply req(const char *method, const std::string &path, const QByteArray &body, const Account &a) {
        return call(m_server.port(), method, path, body, a.token);
    }

    // One request with the given extra header lines (each "Name: value", sent as they are).
    Reply keyed(const char *method, const std::string &path, const QByteArray &body, const Account &a,
                const QList<QByteArray> &headers) {
        // The token comes first and the caller's lines follow unchanged, which lets
        // badKeysAreRefused send malformed or repeated headers.
        QList<QByteArray> all{"Authorization: Bearer " + a.token.toLatin1()};
        all += headers;
        return callFrom(m_server.port(), "127.0.0.1", method, path, body, all);
    }

    Reply keyed(const char *method, const std::string &path, const QByteArray &body, const Account &a,
                const QByteArray &key) {
        // Naming the list type selects the other overload.
        return keyed(method, path, body, a, QList<QByteArray>{"Idempotency-Key: " + key});
    }

    // A failed login leaves the token empty, so one check covers both that and a refused
    // registration. Names carry a running number and the process id, as in idem3-4711, so they do
    // not clash in the shared database.
    Account newAccount() {
        Account a;
        a.name = QStringLiteral("idem%1-%2").arg(++m_accounts).arg(QCoreApplication::applicationPid());
        const Reply reg = call(m_server.port(), "POST", "/Login/register", credentials(a.name));
        const Reply login = call(m_server.port(), "POST", "/login", credentials(a.name));
        a.token = login.json()[u"token"].toString();
        if (reg.status != 200 || a.token.isEmpty())
            qFatal("account setup failed: %d %d; the server %s", reg.status, login.status,
                   qPrintable(m_server.report()));
        return a;
    }

    // The account's data without the bundle's time, to compare before and after.
    QJsonObject state(const Account &a) {
        QJsonObject b = req("GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, a).json().toObject();
        b.remove("time");
        return b;
    }

    qint64 points(const Account &a) { return qint64(state(a)[u"user"][u"points"].toDouble()); }

    // Works on the database while the server is using it. A statement that succeeds without rows
    // gives an empty string, which is what the tests compare with after an UPDATE or a CREATE.
    QString db(const QString &sql) { return m_backend.query(m_databaseUrl, sql); }

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(serverBinary()), "build quillmere-server first");
        QVERIFY2(m_backend.error().isEmpty(), qPrintable(m_backend.error()));
        m_databaseUrl = m_backend.freshDatabase();
        // Asked a second time because freshDatabase() can fail too, after the constructor went
        // well.
        QVERIFY2(m_backend.error().isEmpty(), qPrintable(m_backend.error()));
        QVERIFY2(m_server.start(m_databaseUrl, {"--register-max-per-address", "10000"}), qPrintable(m_server.failure()));
    }

    void cleanupTestCase() { QCOMPARE(m_server.terminate(), 0); }

    // Qt Test calls this after each test and each data row, so a server that died is reported by
    // the one during which it happened.
    void cleanup() {
        if (m_server.endedUnexpectedly())
            QFAIL(qPrintable(QStringLiteral("the server ") + m_server.report()));
    }

    // The case the keys exist for: the answer to an add was lost and the client sends it again.
    void repeatedPointsAddOnce() {
        const Account a = newAccount();
        const Reply first = keyed("POST", "/Reward/points", "5", a, "7f2c1b9e-2d1a-4c55-9d1e-000000000001");
        QCOMPARE(first.status, 200);
        QCOMPARE(first.body, QByteArray("5"));
        const Reply again = keyed("POST", "/Reward/points", "5", a, "7f2c1b9e-2d1a-4c55-9d1e-000000000001");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body, QByteArray("5"));
        QCOMPARE(again.contentType, first.contentType);
        // Read back separately, since an answer of 5 alone would not show that the second request
        // left the balance as it was.
        QCOMPARE(points(a), 5);
        // Another key is another write; so is a write without a key.
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, "7f2c1b9e-2d1a-4c55-9d1e-000000000002").body, QByteArray("10"));
        // The same body twice without a key gives 15 and then 20: repeats are recognised by the
        // key, not by their content.
        QCOMPARE(req("POST", "/Reward/points", "5", a).body, QByteArray("15"));
        QCOMPARE(req("POST", "/Reward/points", "5", a).body, QByteArray("20"));
        // A deduction too: the second answer is the first balance, not a second deduction.
        QCOMPARE(keyed("POST", "/Reward/points/deduct", "3", a, "d-1").body, QByteArray("17"));
        // 20 - 3 = 17 both times; a deduction that ran again would answer 14.
        QCOMPARE(keyed("POST", "/Reward/points/deduct", "3", a, "d-1").body, QByteArray("17"));
        QCOMPARE(points(a), 17);
    }

    // The answer to a create carries ids the server chose, so an equal body shows a stored answer:
    // a second run would have made two more tasks with ids of their own.
    void repeatedTaskCreateMakesOneSet() {
        const Account a = newAccount();
        const QByteArray body = json(QJsonArray{task("一"), task("二")});
        const Reply first = keyed("POST", "/FocusItem/list", body, a, "create-1");
        QCOMPARE(first.status, 200);
        const QJsonArray created = first.json().toArray();
        QCOMPARE(created.size(), 2);
        const Reply again = keyed("POST", "/FocusItem/list", body, a, "create-1");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body, first.body); // the same ids and times
        const QJsonArray items = state(a)[u"items"].toArray();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0][u"id"], created[0][u"id"]);
        QCOMPARE(items[1][u"id"], created[1][u"id"]);
    }

    // Every other write route: the repeat answers as the first did and changes nothing more.
    void everyWriteRouteReplays_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // %T a task's id, %R a reward's, %P a template's
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("update task") << QByteArray("PUT") << "/FocusItem/%T" << json(task("改")) << 204;
        QTest::newRow("delete task") << QByteArray("DELETE") << "/FocusItem/%T" << QByteArray() << 204;
        QTest::newRow("focus") << QByteArray("POST") << "/FocusItem/setfocus" << QByteArray("%T") << 200;
        // The id is quoted here because it is a key of a JSON object; in the bodies for focus and
        // template order it stands as a bare number.
        QTest::newRow("task order") << QByteArray("PUT") << "/FocusItem/updateindex" << QByteArray(R"({"%T":7})") << 204;
        QTest::newRow("reward") << QByteArray("POST") << "/Reward"
                                << json(QJsonObject{{"name", "茶"}, {"level", 1}}) << 201;
        QTest::newRow("delete reward") << QByteArray("DELETE") << "/Reward/%R" << QByteArray() << 204;
        QTest::newRow("pool") << QByteArray("POST") << "/Reward/pool"
                              << json(QJsonObject{{"rewards", QJsonArray{"a", "b"}}}) << 200;
        QTest::newRow("tips") << QByteArray("POST") << "/api/Tip"
                              << json(QJsonArray{QJsonObject{{"content", "c"}, {"confirmation", "ok"}}}) << 200;
        QTest::newRow("template") << QByteArray("POST") << "/api/Template"
                                  << json(QJsonObject{{"name", "模板"}, {"subtasks", QJsonArray{"s"}}}) << 201;
        QTest::newRow("update template") << QByteArray("PUT") << "/api/Template/%P"
                                         << json(QJsonObject{{"name", "新"}, {"subtasks", QJsonArray{}}}) << 204;
        QTest::newRow("delete template") << QByteArray("DELETE") << "/api/Template/%P" << QByteArray() << 204;
        QTest::newRow("template order") << QByteArray("PUT") << "/api/Template/reorder" << QByteArray("[%P]") << 204;
        QTest::newRow("description") << QByteArray("POST") << "/Login/updateuserdescription" << json("你好") << 200;
    }
    // Makes one task, one reward and one template for each row, puts their ids into the path and
    // the body, and sends the result twice under one key. The state read between the two requests
    // is what the second must leave untouched.
    void everyWriteRouteReplays() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const Account a = newAccount();
        // The id arrives as a JSON number and is needed as text; going through QVariant turns 12
        // into "12". A missing id becomes an empty string, which the QVERIFY below catches.
        const QString taskId = req("POST", "/FocusItem/list", json(QJsonArray{task("t")}), a).json()[0][u"id"].toVariant().toString();
        const QString rewardId =
            req("POST", "/Reward", json(QJsonObject{{"name", "r"}, {"level", 1}}), a).json()[u"id"].toVariant().toString();
        const QString templateId = req("POST", "/api/Template", json(QJsonObject{{"name", "p"}, {"subtasks", QJsonArray{}}}), a)
                                       .json()[u"id"]
                                       .toVariant()
                                       .toString();
        QVERIFY(!taskId.isEmpty() && !rewardId.isEmpty() && !templateId.isEmpty());
        // Takes its text by value, since replace() changes the string in place. With task id 12,
        // {"%T":7} becomes {"12":7}; text without a placeholder comes back unchanged.
        const auto fill = [&](QString text) {
            return text.replace("%T", taskId).replace("%R", rewardId).replace("%P", templateId);
        };
        const std::string target = fill(path).toStdString();
        const QByteArray content = fill(QString::fromUtf8(body)).toUtf8();

        // The same key serves all rows, because each row has a new account.
        const Reply first = keyed(method.constData(), target, content, a, "route-key");
        QCOMPARE(first.status, status);
        const QJsonObject after = state(a);
        const Reply again = keyed(method.constData(), target, content, a, "route-key");
        QCOMPARE(again.status, first.status);
        QCOMPARE(again.body, first.body);
        // For the rows that create something this is the stronger check: a second run would add
        // another item here.
        QCOMPARE(state(a), after);
    }

    // A refusal is remembered: the same request would be refused again. Here the retry would
    // otherwise pass, since points came in meanwhile.
    void refusalsAreRemembered() {
        const Account a = newAccount();
        // A new account has no points, so 10 cannot be taken.
        const Reply refused = keyed("POST", "/Reward/points/deduct", "10", a, "too-much");
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.error(), QStringLiteral("insufficient points"));
        QCOMPARE(req("POST", "/Reward/points", "50", a).body, QByteArray("50"));
        const Reply again = keyed("POST", "/Reward/points/deduct", "10", a, "too-much");
        QCOMPARE(again.status, 400);
        QCOMPARE(again.body, refused.body);
        // 50 and not 40: the repeat got its old refusal although the deduction would now have been
        // possible.
        QCOMPARE(points(a), 50);
        // A refusal met halfway leaves nothing behind, though its answer is stored with the key:
        // the first task's new index is undone when the second id is not found.
        const QString id = req("POST", "/FocusItem/list", json(QJsonArray{task("t")}), a).json()[0][u"id"].toVariant().toString();
        // The first id exists and the second is one that the test did not create, so the request
        // fails after part of it could already have been applied.
        const QByteArray order = QStringLiteral(R"({"%1":7,"999999999":8})").arg(id).toUtf8();
        const QJsonObject before = state(a);
        QCOMPARE(keyed("PUT", "/FocusItem/updateindex", order, a, "half-found").status, 404);
        QCOMPARE(state(a), before);
        QCOMPARE(keyed("PUT", "/FocusItem/updateindex", order, a, "half-found").status, 404);
        QCOMPARE(state(a), before);
    }

    // A failure of the server is not remembered, and what the write did is undone: the retry
    // runs the write.
    void serverFailuresAreNotRemembered() {
        const Account a = newAccount();
        const QByteArray body = json(QJsonObject{{"name", "会失败"}, {"level", 1}});
        // A trigger makes the insert fail inside the database, which the server cannot foresee.
        // PostgreSQL needs a function for the trigger to call; SQLite takes the statement inline.
        if (m_backend.isPostgres()) {
            QCOMPARE(db(QStringLiteral("CREATE FUNCTION refuse_reward() RETURNS trigger LANGUAGE plpgsql AS"
                                       " $$BEGIN RAISE EXCEPTION 'refused'; END$$")),
                     QString());
            QCOMPARE(db(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON reward_items FOR EACH ROW"
                                       " EXECUTE FUNCTION refuse_reward()")),
                     QString());
        } else {
            // RAISE(FAIL) stops the statement but leaves the transaction open and earlier changes
            // in place, so undoing them is up to the server.
            QCOMPARE(db(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON reward_items"
                                       " BEGIN SELECT RAISE(FAIL, 'refused'); END")),
                     QString());
        }
        const Reply failed = keyed("POST", "/Reward", body, a, "after-failure");
        // Dropped before the checks that follow: a failing QCOMPARE leaves the function at once,
        // and a trigger left behind would break each later test that adds a reward. PostgreSQL
        // wants the table named, SQLite does not.
        QCOMPARE(db(m_backend.isPostgres() ? QStringLiteral("DROP TRIGGER refuse ON reward_items")
                                           : QStringLiteral("DROP TRIGGER refuse")),
                 QString());
        QCOMPARE(failed.status, 500);
        // No row may be left for the key, or the retry would get the failure back instead of
        // running.
        QCOMPARE(db(QStringLiteral("SELECT COUNT(*) FROM idempotency_keys WHERE idem_key = 'after-failure'")),
                 QStringLiteral("0"));
        const Reply retried = keyed("POST", "/Reward", body, a, "after-failure");
        QCOMPARE(retried.status, 201);
        // This time the write succeeded, so its answer is kept and a further repeat gets the same
        // reward.
        QCOMPARE(keyed("POST", "/Reward", body, a, "after-failure").body, retried.body);
        QCOMPARE(state(a)[u"rewardItems"].toArray().size(), 1);
    }

    // Each row differs from the first request, a POST of 5 to /Reward/points, in its body, its
    // path or both, while the key stays the same.
    void keyReusedForAnotherRequest_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("another body") << QByteArray("POST") << QByteArray("/Reward/points") << QByteArray("6");
        QTest::newRow("another path") << QByteArray("POST") << QByteArray("/Reward/points/deduct") << QByteArray("5");
        QTest::newRow("another route") << QByteArray("POST") << QByteArray("/api/Tip") << QByteArray("[]");
    }
    void keyReusedForAnotherRequest() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        const Account a = newAccount();
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, "reused").status, 200);
        const QJsonObject before = state(a);
        const Reply r = keyed(method.constData(), path.toStdString(), body, a, "reused");
        // Neither the first request's answer nor a run of the new one: a key is bound to the
        // request it first came with.
        QCOMPARE(r.status, 422);
        QVERIFY(r.error().contains("Idempotency-Key"));
        QCOMPARE(state(a), before);
        // The first request still replays.
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, "reused").body, QByteArray("5"));
    }

    // Keys belong to the account that sent them: another account's same key is its own.
    void keysArePerAccount() {
        const Account a = newAccount();
        const Account b = newAccount();
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, "shared-key").body, QByteArray("5"));
        // The amount differs from the first account's on purpose. If keys were shared, the answer
        // would be a refusal or the other's 5, not 7.
        const Reply other = keyed("POST", "/Reward/points", "7", b, "shared-key");
        QCOMPARE(other.status, 200);
        QCOMPARE(other.body, QByteArray("7"));
        QCOMPARE(keyed("POST", "/Reward/points", "7", b, "shared-key").body, QByteArray("7"));
        QCOMPARE(points(a), 5);
        QCOMPARE(points(b), 7);
    }

    // After 24 hours a key is forgotten and the same request runs again.
    void expiredKeysRunAgain() {
        const Account a = newAccount();
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, "old-key").body, QByteArray("5"));
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, "recent-key").body, QByteArray("10"));
        // Age one of them past the window, the other to just inside it.
        QCOMPARE(db(QStringLiteral("UPDATE idempotency_keys SET created_at = created_at - %1 WHERE idem_key = 'old-key'")
                        .arg(kDayMs + 1000)),
                 QString());
        QCOMPARE(db(QStringLiteral("UPDATE idempotency_keys SET created_at = created_at - %1 WHERE idem_key = 'recent-key'")
                        .arg(kDayMs - 60'000)),
                 QString());
        // The expired key no longer counts, so the write runs: 10 + 5 = 15.
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, "old-key").body, QByteArray("15"));
        // Still the stored 10, where a new run would give 20. The key was aged to one minute short
        // of the limit, which leaves room for a slow machine.
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, "recent-key").body, QByteArray("10"));
        QCOMPARE(points(a), 15);
        // Logging in sweeps every account's expired keys.
        const Account b = newAccount();
        // Made after newAccount, whose own login would have swept too early to matter.
        QCOMPARE(keyed("POST", "/Reward/points", "1", b, "quiet-key").status, 200);
        QCOMPARE(db(QStringLiteral("UPDATE idempotency_keys SET created_at = created_at - %1 WHERE idem_key = 'quiet-key'")
                        .arg(kDayMs + 1000)),
                 QString());
        // The key is not sent again before the count below, so its row has to go through this
        // login and not through reuse.
        QCOMPARE(call(m_server.port(), "POST", "/login", credentials(b.name)).status, 200);
        QCOMPARE(db(QStringLiteral("SELECT COUNT(*) FROM idempotency_keys WHERE idem_key = 'quiet-key'")), QStringLiteral("0"));
    }

    // On reaching a thousand keys the account's oldest go, down to nine hundred.
    void keysPerAccountAreBounded() {
        const Account a = newAccount();
        QCOMPARE(keyed("POST", "/Reward/points", "1", a, "first-of-many").body, QByteArray("1"));
        // The server's own id for the account is needed for the rows inserted by hand; the key's
        // name finds it.
        const QString userId = db(QStringLiteral("SELECT user_id FROM idempotency_keys WHERE idem_key = 'first-of-many'"));
        QVERIFY(!userId.isEmpty());
        // 999 older ones, made directly with their count (a thousand requests would only make
        // the test slow).
        QCOMPARE(db(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999)"
                                   " INSERT INTO idempotency_keys (user_id, idem_key, fingerprint, created_at, status,"
                                   " content_type, body) SELECT %1, 'filler-' || i, 'x', i - 1000 + (SELECT created_at"
                                   " FROM idempotency_keys WHERE idem_key = 'first-of-many'), 200, '', '' FROM n")
                        .arg(userId)),
                 QString());
        // The rows above went around the server, so the count it keeps for the account is set to
        // match: 999 fillers and first-of-many.
        QCOMPARE(db(QStringLiteral("UPDATE users SET idempotency_key_count = 1000 WHERE id = %1").arg(userId)), QString());
        QCOMPARE(keyed("POST", "/Reward/points", "1", a, "one-more").body, QByteArray("2"));
        // The fillers lie from 999 ms (filler-1) to 1 ms (filler-999) before first-of-many. With
        // the new key there are 1001 rows, so the oldest 101 go, filler-1 to filler-101. That
        // leaves 898 fillers, first-of-many and one-more: 900.
        QCOMPARE(db(QStringLiteral("SELECT COUNT(*) FROM idempotency_keys WHERE user_id = %1").arg(userId)),
                 QStringLiteral("900"));
        // The oldest key was dropped, so its request runs as a new one; a kept one is still bound
        // to its request, and the newest still replay.
        QCOMPARE(keyed("POST", "/Reward/points", "1", a, "filler-1").body, QByteArray("3"));
        // A filler's fingerprint is 'x', which matches no real request, so 422 shows that the row
        // is still there; had it been dropped, the write would have run.
        QCOMPARE(keyed("POST", "/Reward/points", "1", a, "filler-500").status, 422);
        QCOMPARE(keyed("POST", "/Reward/points", "1", a, "first-of-many").body, QByteArray("1"));
        QCOMPARE(keyed("POST", "/Reward/points", "1", a, "one-more").body, QByteArray("2"));
        QCOMPARE(points(a), 3);
        // 900 and the one stored again for filler-1. The refused request and the replays add
        // nothing to the count.
        QCOMPARE(db(QStringLiteral("SELECT idempotency_key_count FROM users WHERE id = %1").arg(userId)),
                 QStringLiteral("901"));
    }

    // The column holds whole header lines and not just a key, because one of the rows has to send
    // the header twice.
    void badKeysAreRefused_data() {
        QTest::addColumn<QList<QByteArray>>("headers");
        // One character over the limit; the end of the test shows that 255 are accepted.
        QTest::newRow("too long") << QList<QByteArray>{"Idempotency-Key: " + QByteArray(256, 'k')};
        // The literal is split because c and d are hex digits and would otherwise be read as part
        // of the \x escape.
        QTest::newRow("control character") << QList<QByteArray>{"Idempotency-Key: ab\x01" "cd"};
        QTest::newRow("tab inside") << QList<QByteArray>{"Idempotency-Key: ab\tcd"};
        QTest::newRow("delete character") << QList<QByteArray>{"Idempotency-Key: ab\x7f"};
        QTest::newRow("not ASCII") << QList<QByteArray>{"Idempotency-Key: cl\xc3\xa9"};
        // A header that is present but empty is an error, not the same as sending none.
        QTest::newRow("empty") << QList<QByteArray>{"Idempotency-Key: "};
        QTest::newRow("twice") << QList<QByteArray>{"Idempotency-Key: one", "Idempotency-Key: two"};
    }
    void badKeysAreRefused() {
        QFETCH(QList<QByteArray>, headers);
        const Account a = newAccount();
        const Reply r = keyed("POST", "/Reward/points", "5", a, headers);
        QCOMPARE(r.status, 400);
        QVERIFY(r.error().contains("Idempotency-Key"));
        // The write must not run as if it had no key: the client asked for protection against
        // repeats and would not know that it had none.
        QCOMPARE(points(a), 0);
        // The longest key is fine.
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, QByteArray(255, 'k')).status, 200);
        // The longest key also works for a replay: 5 again, not 10.
        QCOMPARE(keyed("POST", "/Reward/points", "5", a, QByteArray(255, 'k')).body, QByteArray("5"));
    }

    // Reads, logins and logouts take no notice of the header, even of a bad one.
    void otherRoutesIgnoreTheHeader() {
        const Account a = newAccount();
        // Longer than the 255 characters allowed, so a route that did look at the header would
        // answer 400.
        const QList<QByteArray> bad{"Idempotency-Key: " + QByteArray(300, 'k')};
        QCOMPARE(keyed("GET", "/FocusItem/getmydataV2?TodayStr=20261214", {}, a, bad).status, 200);
        QCOMPARE(keyed("GET", "/api/Template", {}, a, bad).status, 200);
        QCOMPARE(callFrom(m_server.port(), "127.0.0.1", "POST", "/login", credentials(a.name), bad).status, 200);
        // Logging out ends the token, so it is done with an account of its own.
        const Account b = newAccount();
        QCOMPARE(keyed("POST", "/Login/logout", {}, b, "logout-key").status, 204);
        QCOMPARE(keyed("POST", "/Login/logout", {}, b, "logout-key").status, 401); // not replayed
    }

    // Retries that overlap the first request: the write happens once and all get its answer.
    void concurrentRepeatsWriteOnce() {
        // Eight threads send the same create under one key at nearly the same moment, so some of
        // them arrive while the first is still being worked on.
        const Account a = newAccount();
        constexpr int kClients = 8;
        // Sized beforehand, so each thread writes to its own element and no lock is needed.
        std::vector<Reply> replies(kClients);
        std::latch start(kClients);
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i) {
            threads.emplace_back([&, i] {
                // Holds each thread until all eight have got here; without it the first could be
                // answered before the last is even started.
                start.arrive_and_wait();
                replies[size_t(i)] = keyed("POST", "/FocusItem/list", json(QJsonArray{task("同时")}), a, "racing");
            });
        }
        // All threads are joined before anything is compared, since a failing QCOMPARE returns at
        // once and destroying a running std::thread ends the program.
        for (std::thread &t : threads)
            t.join();
        for (const Reply &r : replies) {
            QCOMPARE(r.status, 200);
            // The body carries the new task's id, so equal bodies mean that all eight were told of
            // the same task.
            QCOMPARE(r.body, replies[0].body);
        }
        QCOMPARE(state(a)[u"items"].toArray().size(), 1);
    }

    // A database made before keys existed is brought up to date on start.
    void olderDatabaseIsMigrated() {
        const QString url = m_backend.freshDatabase();
        // A separate process, so that the shared server is not disturbed by the stop and the
        // changes to the tables.
        ServerProcess server;
        QVERIFY2(server.start(url), qPrintable(server.failure()));
        const QByteArray body = credentials(QStringLiteral("migrated"));
        QCOMPARE(call(server.port(), "POST", "/Login/register", body).status, 200);
        // The token is fetched before the change and used after it, which shows that accounts and
        // logins survive the migration.
        const QString token = call(server.port(), "POST", "/login", body).json()[u"token"].toString();
        // The server has to be down while its tables are taken back to the earlier layout.
        QCOMPARE(server.terminate(), 0);
        QCOMPARE(m_backend.query(url, QStringLiteral("DROP TABLE idempotency_keys")), QString());
        QCOMPARE(m_backend.query(url, QStringLiteral("ALTER TABLE users DROP COLUMN idempotency_key_count")), QString());
        QCOMPARE(m_backend.query(url, m_backend.isPostgres() ? QStringLiteral("UPDATE schema_version SET version = 1")
                                                             : QStringLiteral("PRAGMA user_version = 1")),
                 QString());
        // The same address again, but the port may be another one, so the calls below ask for it
        // anew.
        QVERIFY2(server.start(url), qPrintable(server.failure()));
        const QList<QByteArray> headers{"Authorization: Bearer " + token.toLatin1(), "Idempotency-Key: after-migration"};
        QCOMPARE(callFrom(server.port(), "127.0.0.1", "POST", "/Reward/points", "4", headers).body, QByteArray("4"));
        // 4 again and not 8: the restored table both stores a key and finds it.
        QCOMPARE(callFrom(server.port(), "127.0.0.1", "POST", "/Reward/points", "4", headers).body, QByteArray("4"));
        QCOMPARE(server.terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestIdempotency)
#include "tst_idempotency.moc"
