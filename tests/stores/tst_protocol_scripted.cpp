// The stores against a scripted server: wire forms, and the statuses, malformed answers and
// transport failures a real server will not produce on demand.
#include "scripted_server.h"
#include "sync.h"
#include "settings/installation_config.h"
#include "store_fixture.h"
#include "support/app_error.h"
#include "support/console.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

// Drives the stores against a local server that answers with queued or computed responses, then
// checks the requests it received, the state the stores hold, the cache, the console lines and the
// notices. Each test queues its answers before the call that uses them, runs the coroutine to its
// end with sync(), and only then compares. Answers leave the queue in request order, so a test's
// enqueue order has to match the order of its calls. Tables of rows in the _data slots feed the
// slot of the same name. The metatype declaration lets a whole scripted response be a column of
// such a table.
Q_DECLARE_METATYPE(quillmere::test::ScriptedServer::Response)

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The account most answers carry. Its focusItemId 7 is the id of the first task in kTwoTasks, its
// 1520 points are compared as a number in several tests, and sessionUserForTheProfile replaces the
// exact text "userDescription":null, so a change of spacing or values here has to be followed
// there.
const QByteArray kUser = R"({"id":3,"userDescription":null,"name":"li","createTime":"2026-12-01T02:00:00",
  "focusItemId":7,"lastFocusTime":"2026-12-14T01:00:00","points":1520,"tips":[{"content":"先做五分钟","confirmation":"好"}]})";

// Splices the items and the user in as raw text without checking them. That lets a row pass a
// wrongly typed task, such as an id given as the string "7", inside an otherwise complete account.
// Both arguments must be JSON for the whole to parse.
QByteArray bundle(const QByteArray &items, const QByteArray &user = kUser) {
    return R"({"user":)" + user + R"(,"items":)" + items +
           R"(,"todoTemplates":[{"id":1,"name":"t","index":1}],"rewardItems":[{"name":"奶茶","id":4,"level":0,"owner":3}],
           "rewardPools":[{"id":1,"rewards":["电影"],"owner":3}],"time":"2026-12-14T02:00:00"})";
}

// How far past a size limit a client may take bytes before it stops: its read buffer and the
// kernel's socket buffers.
constexpr qint64 kTakenPastTheLimit = 8LL * 1024 * 1024;

// Two tasks without a completeTime, so both count as open and task 7 can hold the focus named in
// kUser. Tests rely on the order too: position 0 is "a" with id 7, and task 8 serves as the other
// choice of focus.
const QByteArray kTwoTasks = R"([{"name":"a","id":7,"status":0,"index":1},{"name":"b","id":8,"status":1,"index":2}])";

} // namespace

// Qt Test calls the private slots by name: init and cleanup run around every test and around every
// row of its data table. No test therefore sees the requests, the cache or the notices of another,
// and a row can be run alone.
class TestProtocolScripted : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    // Declared after the server, so it would also be destroyed before it, the same order cleanup()
    // uses: the stores, which talk to the server, go first.
    std::unique_ptr<StoreFixture> fx;

    // Replaces the whole fixture, so a test can point fresh stores at another address after init()
    // has already built a set. Pointers taken from the old fixture are invalid afterwards.
    void makeStores(const QUrl &url) {
        fx = std::make_unique<StoreFixture>(url);
        fx->createStores();
        // Delivers the events that building the stores has posted, so that they do not run later
        // in the middle of a test and get mixed with what it measures.
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() {
    }

    // The server has to exist first, because the stores are built with the address it listens on.
    void init() {
        server = std::make_unique<ScriptedServer>();
        makeStores(server->url());
    }

    // Takes the stores down while their server still exists, then the server.
    void cleanup() {
        fx.reset();
        server.reset();
    }

    // The rows give an instant in seconds and the calendar day the request must name. The first
    // instant is 02:00 UTC on 14 December, which is 10:00 in UTC+8 and so the same day; the second
    // is 00:30 local time on the following day, where a date taken from UTC would give 20260304.
    void accountRequestCarriesTodayAndToken_data() {
        QTest::addColumn<qint64>("epochSeconds");
        QTest::addColumn<QString>("todayStr");
        QTest::newRow("14 December") << qint64(1'797'213'600) << "20261214";
        // 2026-03-04 16:30 UTC is already 5 March in UTC+8.
        QTest::newRow("5 March, local date") << qint64(1'772'641'800) << "20260305";
    }

    void accountRequestCarriesTodayAndToken() {
        QFETCH(qint64, epochSeconds);
        QFETCH(QString, todayStr);
        // The clock is set in microseconds, hence the factor of a million on the row's seconds.
        fx->clock.set(epochSeconds * 1'000'000);
        fx->credentials.values.insert(QStringLiteral("token"), QStringLiteral("tok"));
        // Picks up the stored token before the fetch. The token was put straight into the
        // credential store, without a login, and the request is expected to carry it as "Bearer
        // tok".
        sync(fx->auth->checkLoginStatus());
        server->enqueue(200, bundle(kTwoTasks));
        ConsoleCapture console;
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(server->requests().size(), 1);
        const auto &request = server->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(QString::fromUtf8(request.target), QStringLiteral("/FocusItem/getmydataV2?TodayStr=") + todayStr);
        QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
        // A GET has no body, so it must not claim a type for one; requestBodies() checks the
        // opposite for requests that do have a body.
        QVERIFY(request.header("content-type").isEmpty());
        QVERIFY(console.contains(QStringLiteral("Saved data to local storage")));
        // Only the start of the line is compared, because the duration behind it differs from run
        // to run.
        QVERIFY(console.anyStartsWith(QStringLiteral("fetchAllTodos took ")));
        QCOMPARE(fx->todos->todos().size(), 2);
    }

    // One answer has to reach four places: the task list with its points, focus, tips and user,
    // the templates, the rewards with their pool, and the local cache. A successful fetch also
    // leaves no notice.
    void fetchAppliesEveryPartOfTheBundle() {
        server->enqueue(200, bundle(kTwoTasks));
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->points(), 1520);
        QCOMPARE(fx->todos->focusTodoId(), 7);
        QCOMPARE(fx->todos->tips().size(), 1);
        QCOMPARE(fx->todos->currentUser()->name, QStringLiteral("li"));
        QCOMPARE(fx->templates->templates().size(), 1);
        QCOMPARE(fx->rewards->rewardItems().size(), 1);
        QCOMPARE(fx->rewards->rewardPool()->rewards, QStringList{QStringLiteral("电影")});
        QVERIFY(fx->cache.getString(QStringLiteral("todo_data"))->contains("\"name\":\"b\""));
        QVERIFY(fx->notices.history().isEmpty());
    }

    // Every row uses the same account, which names task 7 as the focus, and only the items differ.
    // The value -1 stands for no focus: it is expected when task 7 has a completeTime and when the
    // list holds only task 8.
    void focusOnlyOnAnOpenTask_data() {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<qint64>("focus");
        QTest::newRow("open") << QByteArray(R"([{"id":7}])") << qint64(7);
        QTest::newRow("completed") << QByteArray(R"([{"id":7,"completeTime":"2026-12-14T09:00:00"}])") << qint64(-1);
        QTest::newRow("absent") << QByteArray(R"([{"id":8}])") << qint64(-1);
    }

    void focusOnlyOnAnOpenTask() {
        QFETCH(QByteArray, items);
        QFETCH(qint64, focus);
        server->enqueue(200, bundle(items));
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->focusTodoId(), focus);
    }

    // Follows the focused task as a screen reads it, through the focusTodo property, across a
    // change in place, a replacement, a new choice and a deletion. Task 7 has a step nested in
    // another step so that the conversion to maps is checked below the first level.
    void focusedTaskForScreensFollowsTheFocusAndTheTask() {
        server->enqueue(200, bundle(R"([{"name":"a","id":7,"subtasks":[{"content":"打开书","isComplete":false,
            "subtasks":[{"content":"找书","isComplete":true}]}]},{"name":"b","id":8}])"));
        sync(fx->todos->fetchAllTodos());
        // Reads the property anew at each call. A map kept from an earlier read would be a copy
        // and would not show later changes.
        const auto focus = [this] { return fx->todos->property("focusTodo").toMap(); };
        QCOMPARE(focus().value("id").toLongLong(), 7);
        QCOMPARE(focus().value("subtasks").toList().at(0).toMap().value("subtasks").toList().at(0).toMap().value("content"),
                 QVariant(QStringLiteral("找书")));
        // Created after the fetch, so the signals of loading the list are not counted and the
        // first refresh below must bring the count to exactly 1.
        QSignalSpy changes(fx->todos, &TodoController::focusTodoRecordChanged);

        // A step ticked in place shows once the list is refreshed; a refresh without a change says nothing.
        fx->todos->focusTodo()->subtasks->first().isComplete = true;
        // Ticking the step goes through a shared pointer, which the list cannot notice by itself.
        // The refresh makes the controller compare the record again: the count goes from 0 to 1
        // here, and stays at 1 for the second refresh, when nothing differs.
        fx->todos->todos().refresh();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(focus().value("subtasks").toList().at(0).toMap().value("isComplete"), QVariant(true));
        fx->todos->todos().refresh();
        QCOMPARE(changes.size(), 1);

        // A copy stored in the task's place keeps the focus, and shows.
        auto copy = std::make_shared<Todo>(*fx->todos->focusTodo());
        copy->name = QStringLiteral("a2");
        server->enqueue(204, "");
        QVERIFY(sync(fx->todos->updateTodo(copy)));
        // Compares the pointers, not the contents: after the update the focus is the very object
        // that was passed in, so the list and the focus cannot show different versions of the
        // task.
        QCOMPARE(fx->todos->focusTodo(), copy);
        QCOMPARE(focus().value("name"), QVariant(QStringLiteral("a2")));

        server->enqueue(200, "");
        QVERIFY(sync(fx->todos->setFocusTodo(8)));
        QCOMPARE(focus().value("name"), QVariant(QStringLiteral("b")));
        server->enqueue(204, "");
        // Deletes the task that holds the focus at this point. The property must then be null, so
        // that a screen can tell no focus from a task with empty fields.
        QVERIFY(sync(fx->todos->deleteTodo(8)));
        QVERIFY(fx->todos->property("focusTodo").isNull());
    }

    // Walks the user through a session and counts the change signals on the way: 1 after the
    // fetch, 2 after the new description, still 2 after the refused one, and 3 after logout. The
    // fetch is made through the task store, yet the account screen's controller must announce the
    // user.
    void sessionUserForTheProfile() {
        QVERIFY(!fx->auth->property("hasUser").toBool());
        QCOMPARE(fx->auth->property("userName").toString(), QString());

        QSignalSpy changes(fx->auth, &AuthController::currentUserChanged);
        server->enqueue(200, bundle(kTwoTasks));
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(changes.size(), 1);
        QVERIFY(fx->auth->property("hasUser").toBool());
        QCOMPARE(fx->auth->property("userName").toString(), QStringLiteral("li"));
        // The server's time carries no zone. It is expected back as the same wall-clock time,
        // 02:00 on 1 December, without any shift.
        QCOMPARE(fx->auth->property("userCreateTime").toDateTime(), QDateTime(QDate(2026, 12, 1), QTime(2, 0)));
        QVERIFY(!fx->auth->property("userDescription").isValid()); // none, apart from an empty text
        QCOMPARE(fx->todos->currentUser(), fx->auth->currentUser());

        // A copy of the shared account in which the description is an empty text instead of null,
        // the distinction the next checks are about.
        QByteArray updated = kUser;
        updated.replace(R"("userDescription":null)", R"("userDescription":"")");
        server->enqueue(200, updated);
        QVERIFY(sync(fx->auth->updateUserDescription(QString())));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(fx->auth->property("userDescription"), QVariant(QString()));
        // An invalid variant means there is no description, a valid empty one means the user
        // cleared it. The two look alike when read as text, so validity is checked separately.
        QVERIFY(fx->auth->property("userDescription").isValid());

        // A refused update keeps the user.
        server->enqueue(500, "");
        QVERIFY(!sync(fx->auth->updateUserDescription(QStringLiteral("新简介"))));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(fx->auth->property("userName").toString(), QStringLiteral("li"));

        sync(fx->auth->logout());
        QCOMPARE(changes.size(), 3);
        QVERIFY(!fx->auth->property("hasUser").toBool());
        QVERIFY(!fx->auth->property("userCreateTime").toDateTime().isValid());
    }

    // Each row is a different stage at which a fetch can fail: the status, the JSON decoding, and
    // the reading of the decoded account. The last row shows that a single task with a wrongly
    // typed id rejects the whole answer instead of being left out of the list.
    void failedFetchLeavesStateAndCache_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("status 500") << 500 << QByteArray("{}")
                                    << "Error fetching data: Exception: Failed to load data";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "Error fetching data: FormatException: ";
        QTest::newRow("bundle without user") << 200 << QByteArray(R"({"items":[],"time":"2026-12-14T02:00:00"})")
                                             << "Error parsing MyDataResponse: ";
        QTest::newRow("one bad task") << 200 << bundle(R"([{"id":"7"}])") << "Error parsing MyDataResponse: ";
    }

    // A good fetch first gives the stores and the cache something to lose. The second fetch fails,
    // and the two tasks, the 1520 points and the cached text must be what they were, with one
    // notice for the user and the cause only on the console.
    void failedFetchLeavesStateAndCache() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        server->enqueue(200, bundle(kTwoTasks));
        sync(fx->todos->fetchAllTodos());
        // Taken by value before the failing fetch, so that it can be compared with whatever the
        // cache holds afterwards.
        const QString cached = *fx->cache.getString(QStringLiteral("todo_data"));

        server->enqueue(status, body);
        ConsoleCapture console;
        sync(fx->todos->fetchAllTodos());
        QVERIFY2(console.anyStartsWith(line), qPrintable(console.lines().join(QLatin1Char('\n'))));
        QVERIFY(!console.contains(QStringLiteral("Saved data to local storage")));
        QCOMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.title(), QStringLiteral("提示"));
        QCOMPARE(fx->notices.text(), QStringLiteral("网络连接失败"));
        QCOMPARE(*fx->cache.getString(QStringLiteral("todo_data")), cached);
        QCOMPARE(fx->todos->todos().size(), 2);
        QCOMPARE(fx->todos->points(), 1520);
    }

    // The four answers are built around the limits the test sets, 1 MiB of body, 1.5 s without
    // data and 6 s in all, so that each row runs into one kind of limit, size or time, and the
    // expected line tells which.
    void hungOrOversizedAnswersEndInTheUsualFailure_data() {
        QTest::addColumn<ScriptedServer::Response>("response");
        QTest::addColumn<QString>("line");
        ScriptedServer::Response silent;
        silent.neverAnswer = true;
        QTest::newRow("never answers") << silent << "Error fetching data: TimeoutException: ";
        ScriptedServer::Response large;
        // The account is followed by 2 MiB of spaces, which JSON allows after a value. The answer
        // would parse if it were read in full, so only its size can make the fetch fail.
        large.body = bundle(kTwoTasks) + QByteArray(2 * 1024 * 1024, ' ');
        QTest::newRow("declared length over the limit") << large << "Error fetching data: ClientException: The answer is larger than";
        ScriptedServer::Response endless;
        endless.contentType = "application/json";
        // Twelve pieces of 256 KiB make 3 MiB, three times the limit. At 5 ms apart they take well
        // under a second, so the size is reached long before the idle time of 1.5 s or the total
        // of 6 s.
        endless.pieces = QList<QByteArray>(12, QByteArray(256 * 1024, ' '));
        endless.pieceDelayMs = 5;
        QTest::newRow("no length, over the limit") << endless << "Error fetching data: ClientException: The answer is larger than";
        ScriptedServer::Response stalls;
        stalls.pieces = {"{\"user\":", "null}"};
        // The second piece would come after 10 s. The wait ends earlier, at the time limits,
        // although the connection is open and has already delivered data.
        stalls.pieceDelayMs = 10000;
        QTest::newRow("stops sending halfway") << stalls << "Error fetching data: TimeoutException: ";
    }

    // Checks the same answer twice, since failures are handled in two ways: the fetch catches its
    // error, writes a line and shows a notice, while login passes the error on to its caller.
    void hungOrOversizedAnswersEndInTheUsualFailure() {
        QFETCH(ScriptedServer::Response, response);
        QFETCH(QString, line);
        // Small limits keep the rows short. They are set on the fixture's server object before the
        // first request, in place of the defaults that endlessAnswersStopAtTheLimit() uses.
        HttpLimits limits;
        limits.idle = std::chrono::milliseconds(1500);
        limits.total = std::chrono::milliseconds(6000);
        limits.maxBody = 1024 * 1024;
        fx->server->setLimits(limits);
        // A handler instead of a queued answer, because both the fetch and the login that follows
        // need the same response. It holds its own copy of the response.
        server->setHandler([response](const ScriptedServer::Request &) { return response; });
        ConsoleCapture console;
        sync(fx->todos->fetchAllTodos());
        QVERIFY2(console.anyStartsWith(line), qPrintable(console.lines().join(QLatin1Char('\n'))));
        QCOMPARE(fx->notices.text(), QStringLiteral("网络连接失败"));
        QCOMPARE(fx->todos->todos().size(), 0);
        // The login screen's busy circle ends too: the failure reaches the screen.
        QVERIFY_THROWS_EXCEPTION(AppError, sync(fx->auth->login(QStringLiteral("a"), QStringLiteral("b"))));
        QTest::qWait(50); // what the failures released later is released now (the sanitizer build checks it)
    }

    // Answers far over the limit, chunked or with a length, sent as fast as the client takes
    // them: the fetch ends with the size error, not a time limit, and the client stops taking
    // bytes soon after the limit (what it took bounds what it can have held).
    void endlessAnswersStopAtTheLimit_data() {
        QTest::addColumn<bool>("post");             // a request with a body (its start is queued)
        QTest::addColumn<qint64>("declaredLength"); // -1: chunked
        const qint64 twoGiB = qint64(2) * 1024 * 1024 * 1024;
        QTest::newRow("GET, chunked") << false << qint64(-1);
        QTest::newRow("GET, declared 2 GiB") << false << twoGiB;
        QTest::newRow("POST, chunked") << true << qint64(-1);
        QTest::newRow("POST, declared 2 GiB") << true << twoGiB;
    }
    // Runs one size check over two kinds of request and two ways of announcing the length. The
    // fetch reports through the console only; creating a task also returns a value that must be
    // false in a boolean test.
    void endlessAnswersStopAtTheLimit() {
        QFETCH(bool, post);
        QFETCH(qint64, declaredLength);
        const qint64 limit = HttpLimits().maxBody; // the default the application runs with
        ScriptedServer::Response endless;
        // The start of a JSON array or object that the endless spaces never complete, so the
        // client cannot finish by reaching the end of a valid value.
        endless.body = post ? "[" : "{\"user\":";
        endless.endlessPiece = QByteArray(64 * 1024, ' ');
        // The server would go on for 64 MiB past the limit, while the client may take less than 8
        // MiB past it. A client that read everything and complained only at the end would give the
        // right message but fail the check on the bytes taken.
        endless.endlessUpTo = limit + 64 * 1024 * 1024;
        endless.declaredLength = declaredLength;
        server->enqueue(endless);
        ConsoleCapture console;
        if (post)
            QVERIFY(!sync(fx->todos->createTodo({Todo{}})));
        else
            sync(fx->todos->fetchAllTodos());
        // The message has to name the limit in bytes. This separates the size error from a
        // timeout, which would also end the fetch and show the same notice.
        const QString line = (post ? QStringLiteral("Error creating todo: ") : QStringLiteral("Error fetching data: ")) +
                             QStringLiteral("ClientException: The answer is larger than %1 bytes").arg(limit);
        QVERIFY2(console.anyStartsWith(line), qPrintable(console.lines().join(QLatin1Char('\n'))));
        QVERIFY2(server->bytesTaken() < limit + kTakenPastTheLimit,
                 qPrintable(QStringLiteral("%1 bytes taken").arg(server->bytesTaken())));
    }

    // Rebuilds the stores on an address that refuses connections, then compares the two ways of
    // reporting it. The fetch and the creation of a task turn the failure into a console line,
    // with false from the latter; login, registration and the list of completed tasks throw, so
    // their callers have to catch AppError.
    void refusedConnection() {
        makeStores(ScriptedServer::refusingUrl());
        ConsoleCapture console;
        sync(fx->todos->fetchAllTodos());
        QVERIFY(console.anyStartsWith(QStringLiteral("Error fetching data: ClientException: ")));
        QCOMPARE(fx->notices.text(), QStringLiteral("网络连接失败"));
        QVERIFY(!sync(fx->todos->createTodo({Todo{}})));
        QVERIFY(console.anyStartsWith(QStringLiteral("Error creating todo: ClientException: ")));
        // Login and registration let the screen see a transport failure.
        QVERIFY_THROWS_EXCEPTION(AppError, sync(fx->auth->login(QStringLiteral("a"), QStringLiteral("b"))));
        QVERIFY_THROWS_EXCEPTION(AppError, sync(fx->auth->registerUser(QStringLiteral("a"), QStringLiteral("b"))));
        QVERIFY_THROWS_EXCEPTION(AppError, sync(fx->todos->getCompletedTodos()));
    }

    // The stores refuse an unencrypted address on another machine themselves. The fetch's line
    // must start with the refusal, which tells it apart from a failed name lookup or a refused
    // connection; login throws as it does for other transport failures.
    void plainHttpToAnotherHostIsRefused() {
        makeStores(QUrl(QStringLiteral("http://tasks.example.com")));
        ConsoleCapture console;
        QVERIFY_THROWS_EXCEPTION(AppError, sync(fx->auth->login(QStringLiteral("a"), QStringLiteral("pw"))));
        sync(fx->todos->fetchAllTodos());
        QVERIFY(console.anyStartsWith(QStringLiteral("Error fetching data: ClientException: Refusing to send requests to ")));
        QVERIFY(server->requests().isEmpty());
    }

    void credentialSafety_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("safe");
        QTest::newRow("https") << "https://tasks.example.com" << true;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8420" << true;
        QTest::newRow("loopback range") << "http://127.3.2.1" << true;
        QTest::newRow("localhost") << "http://localhost:8420" << true;
        QTest::newRow("loopback v6") << "http://[::1]:8420" << true;
        QTest::newRow("remote http") << "http://tasks.example.com" << false;
        QTest::newRow("private http") << "http://192.168.1.2" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
    }

    void credentialSafety() {
        QFETCH(QString, url);
        QFETCH(bool, safe);
        QCOMPARE(isSafeForCredentials(QUrl(url)), safe);
    }

    // Three states of one file: absent, valid and invalid. A missing file gives the default
    // address, a valid one gives its address without the trailing slash, and an invalid value
    // gives the default again together with a console line.
    void installationConfigFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quillmere.conf"));
        QCOMPARE(InstallationConfig::load(path).serverBaseUrl(), QUrl(InstallationConfig::kDefaultServerUrl));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[server]\nbase_url=https://tasks.example.com/\n");
        file.close();
        QCOMPARE(InstallationConfig::load(path).serverBaseUrl(), QUrl(QStringLiteral("https://tasks.example.com")));
        // Opening for writing alone empties the file, so the valid address from before is gone and
        // cannot be what the next load finds.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[server]\nbase_url=not a url\n");
        file.close();
        ConsoleCapture console;
        QCOMPARE(InstallationConfig::load(path).serverBaseUrl(), QUrl(InstallationConfig::kDefaultServerUrl));
        QVERIFY(console.anyStartsWith(QStringLiteral("Ignoring server/base_url")));
    }

    void updateAddresses_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("versionFile");
        QTest::addColumn<QString>("downloadPage");
        QTest::addColumn<QString>("line"); // the start of the one console line, or empty for none
        // Unless named, both follow the task server (the local one by default), which publishes
        // its version and a download page; a task server over plain HTTP to another machine
        // gives addresses that never resolve instead.
        const QString defaultVersion = QStringLiteral("http://127.0.0.1:8420/version");
        const QString defaultPage = QStringLiteral("http://127.0.0.1:8420/download");
        // The trailing slash of the base address is dropped before the name is added, so /q/ leads
        // to /q/version and not /q//version. The path itself is kept.
        QTest::newRow("defaults: the task server's") << QByteArray("[server]\nbase_url=https://tasks.example.com/q/\n")
                                                     << "https://tasks.example.com/q/version"
                                                     << "https://tasks.example.com/q/download" << "";
        QTest::newRow("defaults: the local task server") << QByteArray() << defaultVersion << defaultPage << "";
        // Expects no console line: the file names no update address that could be ignored, the
        // addresses are only derived from the task server's.
        QTest::newRow("defaults: a task server over plain HTTP elsewhere")
            << QByteArray("[server]\nbase_url=http://tasks.example.com\n")
            << InstallationConfig::kUnreachableUpdateStorageBaseUrl + QStringLiteral("/version")
            << InstallationConfig::kUnreachableDownloadPageUrl << "";
        // The two settings are treated differently. The storage address is a base, so both of its
        // trailing slashes go before /version is added; the download page is a complete address
        // and keeps its slash.
        QTest::newRow("https, with a base path") << QByteArray("[update]\nstorage_base_url=https://dl.example.org/quillmere//\n"
                                                               "download_page_url=https://example.org/get/\n")
                                                 << "https://dl.example.org/quillmere/version"
                                                 << "https://example.org/get/" << "";
        QTest::newRow("plain HTTP to this machine") << QByteArray("[update]\nstorage_base_url=http://127.0.0.1:8000\n"
                                                                  "download_page_url=http://localhost/get\n")
                                                    << "http://127.0.0.1:8000/version" << "http://localhost/get" << "";
        // A rejected value falls back to the default of that setting, and the line names the
        // setting. The page, which is not named in the file, has its default as well.
        QTest::newRow("plain HTTP to another machine") << QByteArray("[update]\nstorage_base_url=http://dl.example.org\n")
                                                       << defaultVersion << defaultPage
                                                       << "Ignoring update/storage_base_url in ";
        QTest::newRow("download page over plain HTTP") << QByteArray("[update]\ndownload_page_url=http://192.168.1.2/get\n")
                                                       << defaultVersion << defaultPage
                                                       << "Ignoring update/download_page_url in ";
        QTest::newRow("not an address") << QByteArray("[update]\nstorage_base_url=not a url\n") << defaultVersion
                                        << defaultPage << "Ignoring update/storage_base_url in ";
        QTest::newRow("another scheme") << QByteArray("[update]\ndownload_page_url=ftp://127.0.0.1/get\n")
                                        << defaultVersion << defaultPage << "Ignoring update/download_page_url in ";
    }

    // Writes the row's text to a fresh file, loads it and checks both addresses. The number of
    // console lines is compared as well as their start, so a valid file must be silent and a
    // rejected value must be reported exactly once.
    void updateAddresses() {
        QFETCH(QByteArray, file);
        QFETCH(QString, versionFile);
        QFETCH(QString, downloadPage);
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quillmere.conf"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        ConsoleCapture console;
        const InstallationConfig config = InstallationConfig::load(path);
        QCOMPARE(config.versionFileUrl(), QUrl(versionFile));
        QCOMPARE(config.downloadPageUrl(), QUrl(downloadPage));
        QCOMPARE(console.lines().size(), line.isEmpty() ? 0 : 1);
        if (!line.isEmpty())
            QVERIFY2(console.lines().first().startsWith(line), qPrintable(console.lines().first()));
    }

    // Sends one request of each kind and compares the bodies in the order of the calls, so
    // rq.at(0) to rq.at(5) depend on that order; a call added above has to go last or shift the
    // indices. The stored token is an empty text, which still has to produce an authorization
    // header.
    void requestBodies() {
        fx->credentials.values.insert(QStringLiteral("token"), QString());
        // Chooses the answer by path, since the calls expect different statuses and bodies: 204
        // for the order of tasks, 201 for a new template, the user for a description. Paths not
        // named here get a default response.
        server->setHandler([](const ScriptedServer::Request &r) {
            ScriptedServer::Response response;
            if (r.target == "/FocusItem/updateindex")
                response.status = 204;
            else if (r.target == "/Login/updateuserdescription")
                response.body = kUser;
            else if (r.target == "/api/Tip")
                response.body = "[]";
            else if (r.target == "/api/Template")
                response.status = 201;
            return response;
        });
        QVERIFY(sync(fx->todos->setFocusTodo(7)));
        QVERIFY(sync(fx->todos->setFocusTodo(-1)));
        QVERIFY(sync(fx->todos->updateIndex({{12, 2}, {15, 1}})));
        QVERIFY(sync(fx->auth->updateUserDescription(QStringLiteral("你好"))));
        QVERIFY(sync(fx->rewards->setTips({})));
        TodoTemplate unsaved;
        unsaved.name = QStringLiteral("晨跑");
        sync(fx->templates->addTemplate(unsaved));

        const auto &rq = server->requests();
        QCOMPARE(rq.at(0).body, QByteArray("7"));
        QCOMPARE(rq.at(1).body, QByteArray("-1"));
        // Parsed before comparing, because the order of keys in the object does not matter. The
        // pairs of id and index become members, so {12, 2} is sent as "12": 2.
        const QJsonObject indices = QJsonDocument::fromJson(rq.at(2).body).object();
        QCOMPARE(indices.value(QStringLiteral("12")).toInteger(), 2);
        QCOMPARE(indices.value(QStringLiteral("15")).toInteger(), 1);
        // The body is a JSON text with its quotes, not the bare characters, and the Chinese
        // characters are sent as UTF-8 instead of escapes.
        QCOMPARE(QString::fromUtf8(rq.at(3).body), QStringLiteral("\"你好\""));
        QCOMPARE(rq.at(4).body, QByteArray("[]"));
        // A template that has not been saved has no id yet, and the key must be left out
        // altogether, not sent as null or zero.
        QVERIFY(!rq.at(5).body.contains("\"id\""));
        for (const auto &r : rq) {
            // Every request but login and registration carries the token, even an empty one.
            QCOMPARE(r.header("authorization"), QByteArray("Bearer"));
            if (r.method != "GET")
                QCOMPARE(r.header("content-type"), QByteArray("application/json; charset=utf-8"));
        }
        // No account was fetched in this test, so the user with id 3 can only come from the answer
        // to the description update.
        QCOMPARE(fx->todos->currentUser()->id, 3);
    }

    // Login and registration send the name and password under capitalised keys. The header must be
    // absent, which is stricter than empty. After the login the token has to be in two places: in
    // the controller for the running session, and in the credential store.
    void loginAndRegisterSendNoToken() {
        server->enqueue(200, R"({"token":"abc"})");
        server->enqueue(200, "");
        QVERIFY(sync(fx->auth->login(QStringLiteral("li"), QStringLiteral("pw"))));
        QVERIFY(sync(fx->auth->registerUser(QStringLiteral("li"), QStringLiteral("pw"))));
        for (const auto &r : server->requests()) {
            QVERIFY(!r.headers.contains("authorization"));
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            QCOMPARE(body.value(QStringLiteral("Username")).toString(), QStringLiteral("li"));
            QCOMPARE(body.value(QStringLiteral("Password")).toString(), QStringLiteral("pw"));
        }
        QCOMPARE(server->requests().at(0).target, QByteArray("/login"));
        QCOMPARE(server->requests().at(1).target, QByteArray("/Login/register"));
        QCOMPARE(fx->auth->token(), QStringLiteral("abc"));
        QCOMPARE(fx->credentials.values.value(QStringLiteral("token")), QStringLiteral("abc"));
    }

    // Only 200 counts as a login. The 201 row matters most, since it is a success in HTTP terms
    // and a check for any 2xx status would accept it.
    void refusedLoginChangesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("500") << 500;
        QTest::newRow("201") << 201;
    }

    void refusedLoginChangesNothing() {
        QFETCH(int, status);
        // The refused answer still contains a token. If the body were read before the status was
        // checked, the token would turn up in the controller or in the credential store.
        server->enqueue(status, R"({"token":"abc"})");
        ConsoleCapture console;
        QVERIFY(!sync(fx->auth->login(QStringLiteral("li"), QStringLiteral("bad"))));
        QVERIFY(!fx->auth->isLoggedIn());
        QVERIFY(fx->auth->token().isEmpty());
        QVERIFY(fx->credentials.values.isEmpty());
        QVERIFY(console.lines().isEmpty());
    }

    // A 200 without a token is not a wrong password: it throws instead of returning false, and the
    // session stays logged out.
    void loginAnswerWithoutTokenReachesCaller() {
        server->enqueue(200, R"({"nothing":1})");
        QVERIFY_THROWS_EXCEPTION(AppError, sync(fx->auth->login(QStringLiteral("li"), QStringLiteral("pw"))));
        QVERIFY(!fx->auth->isLoggedIn());
    }

    // The server answers with the new balance as a bare number. An object or a word fails as a
    // format error, and under status 500 the body is not used even though it holds a valid number.
    void points_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("balance"); // -1: failure
        QTest::addColumn<QString>("line");
        QTest::newRow("balance") << 200 << QByteArray("120") << qint64(120) << QString();
        QTest::newRow("balance as text/plain") << 200 << QByteArray("1520") << qint64(1520) << QString();
        QTest::newRow("JSON object") << 200 << QByteArray(R"({"points":1})") << qint64(-1)
                                     << "Error adding points: FormatException: ";
        QTest::newRow("not a number") << 200 << QByteArray("lots") << qint64(-1) << "Error adding points: FormatException: ";
        QTest::newRow("status 500") << 500 << QByteArray("120") << qint64(-1)
                                    << "Error adding points: Exception: Failed to add points";
    }

    // The amount is sent as a bare number too, here 25. A failed call returns an empty optional,
    // which is mapped to -1 to fit the table's column.
    void points() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, balance);
        QFETCH(QString, line);
        server->enqueue(status, body, "text/plain");
        ConsoleCapture console;
        const std::optional<qint64> result = sync(fx->rewards->addPoints(25));
        QCOMPARE(server->requests().first().body, QByteArray("25"));
        QCOMPARE(result.value_or(-1), balance);
        if (!line.isEmpty())
            QVERIFY2(console.anyStartsWith(line), qPrintable(console.lines().join(QLatin1Char('\n'))));
    }

    // Unlike addPoints(), a failed deduction both writes a line and throws, so that the caller can
    // stop what the points were meant to pay for. Status 400 has a message of its own; another
    // failure gets the general one. The balance stays 5000 through both failures and becomes 4000
    // with the successful answer.
    void deductPointsPassesErrorsOn() {
        fx->todos->setPoints(5000);
        server->enqueue(400, "Insufficient");
        ConsoleCapture console;
        try {
            sync(fx->rewards->deductPoints(9000));
            QFAIL("no error");
        } catch (const AppError &error) {
            QCOMPARE(error.toString(), QStringLiteral("Exception: Insufficient points"));
        }
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Error deducting points: Exception: Insufficient points")});
        QCOMPARE(fx->todos->points(), 5000);

        server->enqueue(503, "");
        QVERIFY_THROWS_EXCEPTION(AppError, sync(fx->rewards->deductPoints(10)));
        QVERIFY(console.contains(QStringLiteral("Error deducting points: Exception: Failed to deduct points")));

        server->enqueue(200, "4000", "text/plain");
        QCOMPARE(sync(fx->rewards->deductPoints(1000)), 4000);
        QCOMPARE(fx->todos->points(), 4000);
    }

    // A 200 with a complete reward item in it is not accepted as a creation, and the item must not
    // appear in the list. The pool likewise must not exist locally after a failed request.
    void rewardStatusesMustMatch() {
        ConsoleCapture console;
        server->enqueue(200, R"({"name":"奶茶","id":9,"level":0,"owner":3})");
        QVERIFY(!sync(fx->rewards->createRewardItem(QStringLiteral("奶茶"))));
        QCOMPARE(fx->rewards->rewardItems().size(), 0);
        QVERIFY(console.contains(QStringLiteral("Error creating reward item: Exception: Failed to create reward item")));
        const QJsonObject sent = QJsonDocument::fromJson(server->requests().first().body).object();
        QCOMPARE(sent.value(QStringLiteral("level")).toInteger(), 0);

        server->enqueue(500, "");
        QVERIFY(!sync(fx->rewards->createOrUpdateRewardPool({QStringLiteral("a")})));
        QVERIFY(!fx->rewards->hasRewardPool());
        QVERIFY(console.contains(
            QStringLiteral("Error creating or updating reward pool: Exception: Failed to create or update reward pool")));

        server->enqueue(204, "");
        sync(fx->rewards->deleteRewardItem(12345)); // not in the list: nothing to remove
        QCOMPARE(fx->rewards->rewardItems().size(), 0);
    }

    // An answer of 200 does not count as a created template; requestBodies() answers 201 for that.
    // The single request shows that the list was not loaded again.
    void refusedTemplateAddDoesNotReload() {
        server->enqueue(200, "{}");
        ConsoleCapture console;
        sync(fx->templates->addTemplate(TodoTemplate{}));
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(console.lines().isEmpty());
    }

    // Behind a gateway the server is out of reach as much as with no connection: a template
    // change is kept for later, shown at once; a refusal is not.
    void aGatewayAnswerKeepsATemplateChange_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("label");
        // Three gateway statuses for each of three kinds of change give nine rows, plus two
        // refusals with 404. The label is the text under which the change is expected in the
        // outbox; an empty one marks a row where nothing may be kept.
        for (int status : {502, 503, 504}) {
            const QByteArray s = QByteArray::number(status);
            QTest::newRow("edit " + s) << QStringLiteral("edit") << status << QStringLiteral("编辑模板：晨间例行");
            QTest::newRow("delete " + s) << QStringLiteral("delete") << status << QStringLiteral("删除模板：晨间例行");
            QTest::newRow("order " + s) << QStringLiteral("order") << status << QStringLiteral("调整模板顺序");
        }
        QTest::newRow("edit refused") << QStringLiteral("edit") << 404 << QString();
        QTest::newRow("delete refused") << QStringLiteral("delete") << 404 << QString();
    }
    // Makes one change to a list of two templates and then looks at three things: the list as
    // shown, the changes waiting to be sent, and the notices. A kept change appears in the first
    // two and raises no notice; a refused one leaves the list alone and raises one notice.
    void aGatewayAnswerKeepsATemplateChange() {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QString, label);
        InMemoryPreferencesStore data;
        fx = std::make_unique<StoreFixture>(server->url());
        // The store for the user's data has to be in place before createStores() runs, so this
        // test cannot use makeStores() and builds the fixture step by step.
        fx->userData = &data;
        fx->createStores();
        // Binds the outbox to an account first, since the changes it keeps belong to one.
        QVERIFY(fx->outbox->bindAccount(QStringLiteral("小明")));
        for (qint64 id : {5, 6}) {
            TodoTemplate t;
            t.id = id;
            t.name = id == 5 ? QStringLiteral("晨间例行") : QStringLiteral("周报");
            // Ids 5 and 6 get the indices 0 and 1, which the expected texts below are based on.
            t.index = id - 5;
            fx->templates->templates().append({std::make_shared<TodoTemplate>(t)});
        }
        server->enqueue(status, "");
        TodoTemplate edited = *fx->templates->templates().at(0);
        edited.name = QStringLiteral("晨间");
        if (call == QStringLiteral("edit"))
            sync(fx->templates->updateTemplate(5, edited));
        else if (call == QStringLiteral("delete"))
            sync(fx->templates->deleteTemplate(5));
        else
            sync(fx->templates->reorderTemplates({6, 5}));
        QCOMPARE(server->requests().size(), 1);

        // Writes each template as name@index, so that one comparison covers the names, the order
        // in the list and the stored indices.
        QStringList shown;
        for (const auto &t : fx->templates->templates().items())
            shown << QStringLiteral("%1@%2").arg(t->name.value_or(QString())).arg(t->index.value_or(-1));
        if (label.isEmpty()) {
            QCOMPARE(fx->sync.pendingCount(), 0);
            QCOMPARE(fx->notices.history().size(), 1);
            QCOMPARE(shown, (QStringList{"晨间例行@0", "周报@1"}));
            return;
        }
        QCOMPARE(fx->sync.pendingCount(), 1);
        QCOMPARE(fx->outbox->changes().first().label, label);
        // The kept change has the key that the first attempt sent in its idempotency-key header.
        // With the same key, a later attempt can be recognised as the same change in case the
        // first one did reach the server behind the gateway.
        QCOMPARE(fx->outbox->changes().first().key, QString::fromLatin1(server->requests().first().headers.value("idempotency-key")));
        QVERIFY(fx->notices.history().isEmpty());
        // Deleting does not renumber the rest, so the second template stays at index 1. Reordering
        // to {6, 5} gives id 6 the index 0 and id 5 the index 1, while both stay at their old
        // places in the list.
        const QStringList expected = call == QStringLiteral("edit")     ? QStringList{"晨间@0", "周报@1"}
                                     : call == QStringLiteral("delete") ? QStringList{"周报@1"}
                                                                        : QStringList{"晨间例行@1", "周报@0"};
        QCOMPARE(shown, expected);
    }

    // A template without an index sorts before those with one, so the expected order is none, 1, 2
    // although the server sent 2, none, 1. The second part checks that a new order is sent as a
    // plain array of ids in the order given.
    void loadedTemplatesSortByIndex() {
        server->enqueue(200, R"([{"name":"two","index":2},{"name":"none"},{"name":"one","index":1}])");
        sync(fx->templates->loadTemplates());
        QStringList names;
        for (const auto &t : fx->templates->templates().items())
            names << *t->name;
        QCOMPARE(names, (QStringList{"none", "one", "two"}));
        server->enqueue(500, "");
        sync(fx->templates->reorderTemplates({3, 1}));
        QCOMPARE(server->requests().last().body, QByteArray("[3,1]"));
    }

    // A focus chosen while the account is on its way stands when the account (which the server
    // sent before it stored the choice) arrives; without a choice, the account's focus is shown.
    void focusChosenDuringAFetchStands() {
        ScriptedServer::Response slow;
        slow.body = bundle(kTwoTasks); // the server's focus: task 7
        // Holds the account back for 300 ms, leaving time to choose a focus while the fetch is
        // unfinished.
        slow.headDelayMs = 300;
        server->enqueue(200, bundle(kTwoTasks));
        sync(fx->todos->fetchAllTodos());
        server->enqueue(slow);
        server->enqueue(200, "");
        // The fetch is started but not waited for. It is finished further down with std::move,
        // because the task object cannot be copied.
        auto fetch = fx->todos->fetchAllTodos();
        QTRY_VERIFY(!server->requests().isEmpty() && server->requests().last().method == "GET");
        QVERIFY(sync(fx->todos->setFocusTodo(8)));
        QCOMPARE(fx->todos->focusTodoId(), 8);
        sync(std::move(fetch));
        QCOMPARE(fx->todos->focusTodoId(), 8);

        // This fetch begins after the choice has been stored, so the account is no longer older
        // than the choice and its focus, 7, is shown.
        server->enqueue(200, bundle(kTwoTasks));
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->focusTodoId(), 7);
    }

    // A choice whose request was still on its way when a fetch was sent stands too: the server
    // may read the account before it stores the choice. So does one made before the cache loads
    // (the cache is older than the choice).
    void focusChosenBeforeAnOlderAccountStands() {
        server->enqueue(200, bundle(kTwoTasks)); // the server's focus: task 7; the cache gets it
        sync(fx->todos->fetchAllTodos());
        ScriptedServer::Response slowStore;
        slowStore.headDelayMs = 300;
        server->enqueue(slowStore);              // the focus request, answered late
        server->enqueue(200, bundle(kTwoTasks)); // the fetch, answered at once with focus 7
        auto choice = fx->todos->setFocusTodo(8);
        // Waits until the focus request has arrived. Answers are given out in order, so starting
        // the fetch sooner could hand it the slow answer meant for the focus request.
        QTRY_VERIFY(!server->requests().isEmpty() && server->requests().last().target == "/FocusItem/setfocus");
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->focusTodoId(), 8);
        QVERIFY(sync(std::move(choice)));

        // The cached account names task 7, like every account here, and loading it must not undo
        // the choice of task 8.
        sync(fx->todos->fetchLocal());
        QCOMPARE(fx->todos->focusTodoId(), 8);

        server->enqueue(200, bundle(kTwoTasks)); // sent after the choice ended: the server's word
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->focusTodoId(), 7);
    }

    // Clearing the focus is not taken back when the request fails: the call returns false and
    // writes a line, but the focus stays at -1.
    void focusClearsAtOnceEvenWhenRequestFails() {
        server->enqueue(200, bundle(kTwoTasks));
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->focusTodoId(), 7);
        server->enqueue(500, "");
        ConsoleCapture console;
        QVERIFY(!sync(fx->todos->setFocusTodo(-1)));
        QCOMPARE(fx->todos->focusTodoId(), -1);
        QVERIFY(console.contains(QStringLiteral("Error setting focus todo: Exception: Failed to set focus todo")));

        // On success the task gets its start time, local minus eight hours, once.
        server->enqueue(200, "");
        QVERIFY(sync(fx->todos->setFocusTodo(8)));
        // The expected 02:00 corresponds to 10:00 local time on the same day.
        QCOMPARE(fx->todos->focusTodo()->startTime->toIso(), QStringLiteral("2026-12-14T02:00:00.000"));
    }

    // Edits a copy, so the list keeps its own object and can still show the name "a" after the
    // refusal. The console lines are compared as a complete list, which also rules out any further
    // line from the failed calls.
    void failedChangesLeaveTheList() {
        server->enqueue(200, bundle(kTwoTasks));
        sync(fx->todos->fetchAllTodos());
        QCoreApplication::processEvents(); // let the change hook write its line first
        ConsoleCapture console;
        server->enqueue(500, "");
        auto copy = std::make_shared<Todo>(*fx->todos->todos().at(0));
        copy->name = QStringLiteral("changed");
        QVERIFY(!sync(fx->todos->updateTodo(copy)));
        QCOMPARE(fx->todos->todos().at(0)->name, QStringLiteral("a"));
        server->enqueue(404, "");
        QVERIFY(!sync(fx->todos->deleteTodo(7)));
        QCOMPARE(fx->todos->todos().size(), 2);
        QCOMPARE(console.lines(), (QStringList{QStringLiteral("Error updating todo: Exception: Failed to update todo"),
                                               QStringLiteral("Error deleting todo: Exception: Failed to delete todo")}));
        // A task that is not in the list is stored and not added.
        server->enqueue(204, "");
        auto stranger = std::make_shared<Todo>();
        stranger->id = 99;
        QVERIFY(sync(fx->todos->updateTodo(stranger)));
        QCOMPARE(fx->todos->todos().size(), 2);
    }

    // The notice names why the server refused: the account's limits, throttling, a busy server;
    // any other refusal reads as a failed connection. Nothing is changed.
    void refusalsSayWhy_data() {
        // The request column selects the call and the status alone decides the text. The same
        // status has to give the same text whichever call was refused, as the 413 rows for update,
        // reorder and template show.
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const QString full = QStringLiteral("账户内容已达上限，未能保存");
        const QString tooLong = QStringLiteral("内容过长或条目过多，未能保存");
        const QString tooOften = QStringLiteral("操作过于频繁，请稍后再试");
        const QString busy = QStringLiteral("服务器繁忙，请稍后再试");
        QTest::newRow("update 413") << "update" << 413 << full;
        QTest::newRow("update 422") << "update" << 422 << tooLong;
        QTest::newRow("update 429") << "update" << 429 << tooOften;
        QTest::newRow("update 503") << "update" << 503 << busy;
        QTest::newRow("update 500") << "update" << 500 << QStringLiteral("网络连接失败");
        QTest::newRow("reorder 413") << "reorder" << 413 << full;
        QTest::newRow("fetch 503") << "fetch" << 503 << busy;
        QTest::newRow("template add 413") << "template" << 413 << full;
        QTest::newRow("template add 422") << "template" << 422 << tooLong;
        QTest::newRow("template add 400") << "template" << 400 << QStringLiteral("网络连接失败");
    }

    void refusalsSayWhy() {
        QFETCH(QString, request);
        QFETCH(int, status);
        QFETCH(QString, text);
        server->enqueue(200, bundle(kTwoTasks));
        sync(fx->todos->fetchAllTodos());
        // Forgets what the setup may have raised, so that the count of 1 at the end belongs to the
        // refusal.
        fx->notices.clearHistory();
        // The body is the same in every row, so the differing texts can only come from the status.
        server->enqueue(status, R"({"error":"refused"})");
        if (request == u"update") {
            auto copy = std::make_shared<Todo>(*fx->todos->todos().at(0));
            copy->name = QStringLiteral("changed");
            QVERIFY(!sync(fx->todos->updateTodo(copy)));
            QCOMPARE(fx->todos->todos().at(0)->name, QStringLiteral("a"));
        } else if (request == u"reorder") {
            QVERIFY(!sync(fx->todos->updateIndex({{7, 1}})));
        } else if (request == u"fetch") {
            sync(fx->todos->fetchAllTodos());
            QCOMPARE(fx->todos->todos().size(), 2);
        } else {
            QVERIFY(!sync(fx->templates->addTemplate(TodoTemplate{})));
            QCOMPARE(server->requests().size(), 2); // no reload after a refusal
        }
        QCOMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.text(), text);
    }

    // A refusal is not an empty history.
    void completedListStatuses() {
        // The body is a valid empty list in both cases. Only the status can make the call throw,
        // and without that check a refusal would look like a user who has completed nothing.
        for (const int status : {403, 500}) {
            server->enqueue(status, "[]");
            QVERIFY_THROWS_EXCEPTION(AppError, sync(fx->todos->getCompletedTodos()));
        }
        server->enqueue(200, "[]");
        QVERIFY(sync(fx->todos->getCompletedTodos()).isEmpty());
        server->enqueue(200, R"([{"id":1,"completeTime":"2026-12-14T09:00:00"}])");
        QCOMPARE(sync(fx->todos->getCompletedTodos()).size(), 1);
    }

    // Compares an award that succeeds with one that fails. The first has a range of 0, so its
    // amount is known; it still counts up, from 1000 to 1000, with sound and confetti.
    void smallRewardAwardsAndGivesFeedback() {
        fx->todos->setPoints(1000);
        QObject screen;
        server->enqueue(200, "1000", "text/plain"); // an award of 0 is still sent
        sync(fx->todos->smallReward(&screen, true, 0, 0));
        QCOMPARE(server->requests().last().body, QByteArray("0"));
        QCOMPARE(fx->feedback.counts.size(), 1);
        QCOMPARE(fx->feedback.counts.last().from, 1000);
        QCOMPARE(fx->feedback.counts.last().to, 1000);
        QCOMPARE(fx->feedback.sounds, 1);
        QCOMPARE(fx->feedback.confetti.size(), 1);
        // How the burst looks is the window's business (checked with the application's sink).
        QCOMPARE(fx->feedback.confetti.last(), 150);

        // A failed award keeps the balance, counts up nothing and says the points were not saved;
        // the sound and confetti still praise the work.
        server->enqueue(500, "");
        sync(fx->todos->smallReward(&screen, true, 20000, 0));
        const qint64 award = QByteArray(server->requests().last().body).toLongLong();
        // The amount is not known in advance, so the body sent is checked against the range of 0
        // to 20000 instead of a fixed value.
        QVERIFY(award >= 0 && award <= 20000);
        QCOMPARE(fx->todos->points(), 1000);
        QCOMPARE(fx->feedback.counts.size(), 1);
        QCOMPARE(fx->feedback.sounds, 2);
        QCOMPARE(fx->feedback.confetti.size(), 2);
        QCOMPARE(fx->notices.title(), TodoController::kNetworkTitle);
        QCOMPARE(fx->notices.text(), TodoController::kPointsNotSavedText);
    }

    // Two separate reasons for no confetti, the setting and a closed screen. Each is tested with
    // the other one out of the way, and the balance of 77 comes from the handler, which gives
    // every award the same answer.
    void smallRewardWithoutConfetti() {
        server->setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Response r;
            r.body = "77";
            r.contentType = "text/plain";
            return r;
        });
        // The setting off: count-up and sound only.
        QObject screen;
        fx->settings.setConfettiEnabled(false);
        sync(fx->todos->smallReward(&screen, true, 20, 1, 20));
        QCOMPARE(fx->feedback.confetti.size(), 0);
        QCOMPARE(fx->feedback.sounds, 1);
        QCOMPARE(fx->todos->points(), 77);
        // Switched on again so that the missing confetti in the second part can only be due to the
        // closed screen.
        fx->settings.setConfettiEnabled(true);

        // The screen closed while the award was on its way: no confetti, the rest as usual.
        auto *closing = new QObject;
        auto task = fx->todos->smallReward(closing, false);
        // Deleted after the award has started and before it is finished, which is the moment the
        // reward code must notice that its screen no longer exists.
        delete closing;
        sync(std::move(task));
        QCOMPARE(fx->feedback.confetti.size(), 0);
        QCOMPARE(fx->feedback.counts.size(), 1); // no count-up was asked for the second award
        QCOMPARE(fx->feedback.sounds, 2);
    }

    void changeHookWritesSendAfterTheFrame() {
        ConsoleCapture console;
        // Replacing the list triggers the change hook. The check right after it runs without
        // returning to the event loop, so the line must not have been written synchronously;
        // QTRY_VERIFY then runs the loop until it appears.
        fx->todos->todos().replaceAll({std::make_shared<Todo>()});
        QVERIFY(!console.contains(QStringLiteral("send"))); // not before the frame
        QTRY_VERIFY(console.contains(QStringLiteral("send")));
    }

    void answersAreDecodedByTheirCharset() {
        // Latin-1 for text without a charset; UTF-8 for JSON without one.
        HttpAnswer latin{200, QByteArray("caf\xe9"), QStringLiteral("text/plain")};
        QCOMPARE(latin.text(), QStringLiteral("café"));
        HttpAnswer json{200, QByteArray("\"\xe4\xbd\xa0\""), QStringLiteral("application/json")};
        QCOMPARE(json.text(), QStringLiteral("\"你\""));
        // The same three bytes as in the JSON case, now as plain text. A named charset takes
        // precedence over the Latin-1 default, which would give three characters instead of one.
        HttpAnswer named{200, QByteArray("\xe4\xbd\xa0"), QStringLiteral("text/plain; charset=UTF-8")};
        QCOMPARE(named.text(), QStringLiteral("你"));
    }
};

// Runs the tests with a core application and without a window system; its event loop is what the
// network traffic and the QTRY checks need. The include below is required because the class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestProtocolScripted)
#include "tst_protocol_scripted.moc"
