// The outbox against a real quillmere-server: a killed application catches up, a change refused
// on replay is listed, a lost answer is not applied twice, and an account's queued changes are
// never sent under another account.
#include "forwarding_proxy.h"
#include "store_fixture.h"
#include "support/console.h"
#include "sync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The id is left unset, so a test that needs it reads it back from the store after createTodo:
// negative while the creation waits in the outbox, positive once the server has numbered the task.
Todo newTodo(const QString &name, qint64 index) {
    Todo t;
    t.name = name;
    t.content = QString();
    t.level = 1;
    t.status = 0;
    t.index = index;
    t.color = QStringLiteral("4294198070");
    return t;
}

// Reads the driver's lines until one starts with `prefix`; its rest, or none.
std::optional<QByteArray> waitForLine(QProcess &driver, const QByteArray &prefix, int timeoutMs,
                                      QList<QByteArray> *seen = nullptr) {
    // Lines before the match are consumed and lines after it stay buffered, so consecutive calls
    // walk through the driver's output in order: first "state ", then "ready". A caller has to ask
    // in the order the driver prints.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < timeoutMs) {
        // canReadLine holds back a partly received line until its newline is there, so a long
        // state line is not cut in two.
        while (driver.canReadLine()) {
            const QByteArray line = driver.readLine().trimmed();
            if (seen)
                seen->append(line);
            // "DRIVER " is 7 characters. With the prefix "state ", the rest starts at 7 + 6 = 13,
            // where the JSON begins. For "ready" the rest is empty, but the optional still holds a
            // value and so counts as found.
            if (line.startsWith("DRIVER " + prefix))
                return line.mid(7 + prefix.size()).trimmed();
            // The driver's own failure ends the wait at once instead of running out the timeout.
            // The line is already in `seen`, so the caller's message can show it.
            if (line.startsWith("DRIVER failed"))
                return std::nullopt;
        }
        // Output may still be buffered when the process has ended, so the wait is given up only
        // when no full line is left either.
        if (driver.state() == QProcess::NotRunning && !driver.canReadLine())
            return std::nullopt;
        // Short waits bring the loop back to its time check, so a silent driver overruns the
        // timeout by about 100 ms at most.
        driver.waitForReadyRead(100);
    }
    return std::nullopt;
}

// Text that does not parse gives an empty object. Its values then read as 0, false or an empty
// string, so a broken line fails the comparisons instead of crashing the test.
QJsonObject object(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

// The cast makes the count an int, because QCOMPARE wants the same type on both sides and the
// tests compare with plain literals.
int countNamed(const QStringList &names, const QString &name) { return int(names.count(name)); }

} // namespace

// Most tests run against `shared`, whose data lasts from one test to the next, so each test
// registers account names of its own. The test that stops and restarts its server starts a
// separate one. A client that must lose the server goes through a ForwardingProxy, while a second
// client connects directly and sees what the server really holds.
class TestOutboxServer : public QObject {
    Q_OBJECT

    LocalTaskServer shared;

    // A logged-in account on `url` with an outbox over `data` (none: no outbox).
    static std::unique_ptr<StoreFixture> account(const QUrl &url, PreferencesStore *data, const QString &name,
                                                 bool registerFirst) {
        // userData is set before createStores, as it is wherever a fixture is put together by
        // hand. A null result means that registration or login failed, so callers check the
        // pointer before using it.
        auto fx = std::make_unique<StoreFixture>(url);
        fx->userData = data;
        fx->createStores();
        if (registerFirst && !sync(fx->auth->registerUser(name, QStringLiteral("pw-") + name)))
            return nullptr;
        // The password follows from the name, "first" giving "pw-first". A second client can
        // therefore enter the same account with registerFirst false, and a test can log in again
        // by spelling the password out.
        if (!sync(fx->auth->login(name, QStringLiteral("pw-") + name)))
            return nullptr;
        // The result is not looked at here; a fetch that failed shows in the caller's first check
        // on the lists.
        sync(fx->todos->fetchAllTodos());
        return fx;
    }

private slots:
    // Qt Test runs this before the tests, and a failure here keeps them from running, so a missing
    // binary is reported once rather than by each test.
    void initTestCase() {
        QVERIFY2(QFile::exists(LocalTaskServer::binaryPath()), "quillmere-server is not built");
        QVERIFY2(QFile::exists(QStringLiteral(OUTBOX_DRIVER)), "outbox_driver is not built");
        QVERIFY(shared.start());
    }

    // Three driver runs share one cache and one data directory: "prime" runs with the server up,
    // "offline" makes changes with it down and is killed, and "resume" has to show the same state
    // and then send it. `fx` has no outbox, so what it fetches at the end comes from the server
    // and not from a queue of its own.
    void killedApplicationCatchesUpExactlyOnce() {
        LocalTaskServer server;
        QVERIFY(server.start());
        auto fx = account(server.url(), nullptr, QStringLiteral("killed"), true);
        QVERIFY(fx);
        QVERIFY(sync(fx->todos->createTodo({newTodo(QStringLiteral("旧"), 1)})));
        const QString token = fx->auth->token();
        QTemporaryDir dir;
        const QString cacheDir = dir.filePath(QStringLiteral("cache/quillmere"));
        const QString dataDir = dir.filePath(QStringLiteral("data/quillmere"));
        auto driver = [&](QProcess &p, const QString &mode) {
            p.setProgram(QStringLiteral(OUTBOX_DRIVER));
            // The runs get the session token rather than logging in, since two of them start while
            // no server is listening.
            p.setArguments({server.url().toString(), token, cacheDir, dataDir, mode});
            p.setProcessChannelMode(QProcess::SeparateChannels);
            // Each run's error output goes to its own file, such as offline.log, which leaves
            // standard output to the DRIVER lines that waitForLine reads.
            p.setStandardErrorFile(dir.filePath(mode + QStringLiteral(".log")));
            p.start();
        };

        QProcess prime;
        driver(prime, QStringLiteral("prime"));
        QVERIFY(prime.waitForFinished(30000));
        QCOMPARE(prime.exitCode(), 0);

        // The port is noted before the server stops. The driver gets its URL as an argument and
        // cannot be told a new one, so the server must come back on this port.
        const int port = server.process().port();
        QCOMPARE(server.process().terminate(), 0);

        QProcess offline;
        driver(offline, QStringLiteral("offline"));
        QList<QByteArray> lines;
        const std::optional<QByteArray> before = waitForLine(offline, "state ", 60000, &lines);
        QVERIFY2(before, lines.join('\n').constData());
        QVERIFY(waitForLine(offline, "ready", 5000));
        offline.kill(); // SIGKILL: no destructor, no flush
        QVERIFY(offline.waitForFinished(5000));
        // CrashExit shows that the signal ended the process. Had the driver left normally first,
        // its destructors would have run and the test would prove nothing about a kill.
        QCOMPARE(offline.exitStatus(), QProcess::CrashExit);

        const QJsonObject shown = object(*before);
        QCOMPARE(shown.value("pending").toInt(), 12);
        QVERIFY(shown.value("offline").toBool());
        QCOMPARE(shown.value("focus").toString(), QStringLiteral("甲（改）"));
        // Kept as the reference for the rest of the test: the restarted application, the replayed
        // state and the server must all give this number. An addition applied twice would make it
        // differ.
        const qint64 points = shown.value("points").toInteger();
        QVERIFY(points > 0);

        // The outbox on disk: the owner's alone.
        const QFileInfoList files = QDir(dataDir).entryInfoList({QStringLiteral("outbox-*")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        // Qt reports the current user's rights in bits of their own (0x0700) beside the owner's
        // (0x7000), the group's (0x0070) and the others' (0x0007). The mask drops the user bits,
        // so any right for group or others breaks the comparison.
        const QFileDevice::Permissions modeBits(0x7077);
        QCOMPARE(files.first().permissions() & modeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(QFileInfo(dataDir).permissions() & modeBits,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // Started again, still without the server: the same screen.
        QProcess resume;
        driver(resume, QStringLiteral("resume"));
        lines.clear();
        const std::optional<QByteArray> restarted = waitForLine(resume, "state ", 30000, &lines);
        QVERIFY2(restarted, lines.join('\n').constData());
        QJsonObject again = object(*restarted);
        QJsonObject expected = shown;
        // The offline flag is the one field left out of the comparison. The pending count, the
        // focus, the points and whatever else the driver prints must be equal before the kill and
        // after the restart.
        again.remove("offline");
        expected.remove("offline");
        QCOMPARE(again, expected);

        // The server comes back on its address; everything arrives within 10 s.
        QVERIFY(server.start({QStringLiteral("--port"), QString::number(port)}));
        QCOMPARE(server.process().port(), port);
        // Cleared so that a failure message shows the lines of this phase alone.
        lines.clear();
        const std::optional<QByteArray> synced = waitForLine(resume, "synced ", 10000, &lines);
        QVERIFY2(synced, lines.join('\n').constData());
        const QJsonObject after = object(*synced);
        QCOMPARE(after.value("pending").toInt(), 0);
        QCOMPARE(after.value("offline").toBool(), false);
        QCOMPARE(after.value("points").toInteger(), points);
        for (const QJsonValue &t : after.value("tasks").toArray())
            QVERIFY2(!t.toObject().value("local").toBool(), "a local id is left after the replay");
        QVERIFY(resume.waitForFinished(10000));
        QCOMPARE(resume.exitCode(), 0);

        // What the server has: each change once.
        sync(fx->todos->fetchAllTodos());
        // Each expected name must be there once and the total must be 3. A creation applied twice
        // would raise a count to 2 and the total to 4, and an edit that was lost would leave 甲
        // under its old name.
        const QStringList names = fx->todoNames();
        QCOMPARE(countNamed(names, QStringLiteral("旧")), 1);
        QCOMPARE(countNamed(names, QStringLiteral("甲（改）")), 1);
        QCOMPARE(countNamed(names, QStringLiteral("乙")), 1);
        QCOMPARE(countNamed(names, QStringLiteral("甲")), 0);
        QCOMPARE(countNamed(names, QStringLiteral("丙")), 0);
        QCOMPARE(names.size(), 3);
        QCOMPARE(fx->todos->points(), points);
        // The focus is looked up by the id the server returned. If a local id had been sent
        // without being replaced, no task would match and `first` would be null.
        const TodoPtr first = fx->todos->todos().findById(fx->todos->focusTodoId());
        QVERIFY(first);
        QCOMPARE(first->name, QStringLiteral("甲（改）"));
        QCOMPARE(first->index, 1);
        QCOMPARE(first->subtasks->size(), 1);
        for (const auto &t : fx->todos->todos().items())
            if (t->name == QStringLiteral("乙"))
                QVERIFY(t->isCompleted());
        QCOMPARE(fx->templates->templates().size(), 1);
        QCOMPARE(fx->templates->templates().at(0)->name, QStringLiteral("模板一"));
        QCOMPARE(fx->todos->tips().size(), 1);
        // The outer parentheses are needed: braces do not shield commas from the preprocessor,
        // which would otherwise split the list into extra macro arguments.
        QCOMPARE(fx->rewards->poolRewards(), (QStringList{"奖品A", "奖品B"}));
        QCOMPARE(fx->rewards->rewardItems().size(), 1);
        QCOMPARE(fx->auth->userDescription().toString(), QStringLiteral("离线简介"));
    }

    // Two clients share one account. The one behind the proxy can be cut off alone, while the
    // other still reaches the server and deletes the task that the queued edit refers to.
    void aQueuedEditOfATaskDeletedElsewhereIsListedAsRefused() {
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore data;
        auto a = account(proxy.url(), &data, QStringLiteral("refused"), true);
        QVERIFY(a);
        QVERIFY(sync(a->todos->createTodo({newTodo(QStringLiteral("写周报"), 1)})));
        const qint64 id = *a->todos->todos().at(0)->id;
        auto b = account(shared.url(), nullptr, QStringLiteral("refused"), false);
        QVERIFY(b);

        proxy.setMode(ForwardingProxy::Mode::Refuse);
        // The edit is made on a copy because the list hands out its own shared record. Changing
        // that in place would make the content check below pass even if updateTodo did nothing.
        auto edited = std::make_shared<Todo>(*a->todos->todos().at(0));
        edited->content = QStringLiteral("周五前");
        // The call reports success although the proxy refuses, because the edit was put in the
        // queue. This failed request is also what turns the offline mark on.
        QVERIFY(sync(a->todos->updateTodo(edited)));
        QVERIFY(a->sync.offline());
        QCOMPARE(a->sync.pendingCount(), 1);
        QCOMPARE(a->todos->todos().at(0)->content, QStringLiteral("周五前"));
        QVERIFY(a->notices.history().isEmpty()); // kept, not failed

        // The delete has to come before the proxy forwards again. Otherwise the edit could arrive
        // first and be accepted.
        QVERIFY(sync(b->todos->deleteTodo(id)));
        proxy.setMode(ForwardingProxy::Mode::Forward);
        a->sync.retryNow();
        // Answers arrive through the event loop, so the count is polled. A refused change leaves
        // the queue as well: the count reaches 0 and the change moves to the refused list.
        QTRY_COMPARE(a->sync.pendingCount(), 0);
        QCOMPARE(a->sync.refused().size(), 1);
        QCOMPARE(a->sync.refused().at(0)->text, QStringLiteral("编辑任务：写周报"));
        QVERIFY(!a->sync.refused().at(0)->reason.isEmpty());
        QVERIFY(!a->sync.offline());
        // Then the account as the server has it.
        QTRY_VERIFY(a->todos->todos().isEmpty());
    }

    // The two halves show the two kinds of failure: no connection, where the change is kept and
    // the call succeeds, and an answer that says no, where the change is undone and the call
    // fails.
    void aDeferredDeleteWaitsAndARefusalIsNotQueued() {
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore data;
        auto a = account(proxy.url(), &data, QStringLiteral("deferred"), true);
        QVERIFY(a);
        QVERIFY(sync(a->todos->createTodo({newTodo(QStringLiteral("删掉我"), 1), newTodo(QStringLiteral("留着"), 2)})));
        const qint64 gone = *a->todos->todos().at(0)->id;
        const qint64 kept = *a->todos->todos().at(1)->id;

        // The undo offer ended while the server was away: the task stays gone, the delete waits.
        QVERIFY(a->todos->hideTodo(gone));
        proxy.setMode(ForwardingProxy::Mode::Refuse);
        QVERIFY(sync(a->todos->deleteHiddenTodo(gone)));
        QCOMPARE(a->todoNames(), QStringList{QStringLiteral("留着")});
        // No longer hidden and not in the list either: the record itself has been removed, not
        // just kept out of sight until the server answers.
        QVERIFY(!a->todos->todos().isHidden(gone));
        QCOMPARE(a->sync.pendingCount(), 1);
        QVERIFY(a->notices.history().isEmpty());
        proxy.setMode(ForwardingProxy::Mode::Forward);
        a->sync.retryNow();
        QTRY_COMPARE(a->sync.pendingCount(), 0);
        // Requests still in flight are waited for before the list is checked, so that a late fetch
        // cannot bring the deleted task back after the check.
        QVERIFY(a->network.waitAnswered());
        QCOMPARE(a->todoNames(), QStringList{QStringLiteral("留着")});

        // A refusal (the task is gone on the server) is not kept for later: put back, notice.
        auto b = account(shared.url(), nullptr, QStringLiteral("deferred"), false);
        QVERIFY(b);
        QVERIFY(sync(b->todos->deleteTodo(kept)));
        // With 删掉我 gone, position 0 is now 留着. This client has not fetched since the other one
        // deleted it, so it still shows a task the server no longer has.
        auto edited = std::make_shared<Todo>(*a->todos->todos().at(0));
        edited->name = QStringLiteral("改名");
        // The proxy forwards here, so the server's refusal comes back at once. Nothing is queued,
        // the offline mark stays off, and the old name returns with one notice.
        QVERIFY(!sync(a->todos->updateTodo(edited)));
        QCOMPARE(a->sync.pendingCount(), 0);
        QVERIFY(!a->sync.offline());
        QCOMPARE(a->notices.history().size(), 1);
        QCOMPARE(a->todoNames(), QStringList{QStringLiteral("留着")});
    }

    void aChangeWhoseAnswerWasLostIsAppliedOnce() {
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore data;
        auto a = account(proxy.url(), &data, QStringLiteral("lostanswer"), true);
        QVERIFY(a);
        // Only a server that keeps keys can tell a resent change from a new one.
        const HttpAnswer first = sync(a->server->request("POST", QStringLiteral("/Reward/points"), QByteArray("1"),
                                                         QStringLiteral("probe-key")));
        const HttpAnswer second = sync(a->server->request("POST", QStringLiteral("/Reward/points"), QByteArray("1"),
                                                          QStringLiteral("probe-key")));
        if (first.body != second.body)
            QSKIP("quillmere-server does not keep Idempotency-Key answers yet (a repeated key was applied again)");
        const qint64 start = first.text().toLongLong();
        // The probe went straight through the server object and past the stores, so a fetch is
        // needed before the shown points match `start`.
        sync(a->todos->fetchAllTodos());
        QCOMPARE(a->todos->points(), start);

        // Applied by the server, its answer lost: kept, with the key it was sent with.
        proxy.setMode(ForwardingProxy::Mode::DropAnswer);
        ConsoleCapture console;
        const std::optional<qint64> shown = sync(a->rewards->addPoints(40));
        QVERIFY(shown);
        // No answer came back, so the new total is worked out on the client: the known points plus
        // the 40 just added.
        QCOMPARE(*shown, start + 40);
        QCOMPARE(a->sync.pendingCount(), 1);
        QVERIFY(proxy.dropped() >= 1);
        // Sent again and lost again.
        const int dropped = proxy.dropped();
        a->sync.retryNow();
        QTRY_VERIFY(proxy.dropped() > dropped);
        QTRY_VERIFY(!a->outbox->isReplaying());
        QCOMPARE(a->sync.pendingCount(), 1);
        // A task made meanwhile waits behind it; then the server's answers come through.
        proxy.setMode(ForwardingProxy::Mode::Forward);
        QVERIFY(sync(a->todos->createTodo({newTodo(QStringLiteral("一次"), 1)})));
        // The server can be reached again, yet the new task is queued and not sent directly: a
        // change made while others wait goes behind them, which keeps the order.
        QCOMPARE(a->sync.pendingCount(), 2);
        a->sync.retryNow();
        QTRY_COMPARE(a->sync.pendingCount(), 0);
        QTRY_VERIFY(!a->sync.offline());
        QVERIFY(console.contains(QStringLiteral("Outbox: every queued change has been sent")));

        auto check = account(shared.url(), nullptr, QStringLiteral("lostanswer"), false);
        QVERIFY(check);
        QCOMPARE(check->todoNames(), QStringList{QStringLiteral("一次")});
        // The 40 points reached the server at least twice before an answer came through. Applied
        // each time, they would have given start + 80 or more.
        QCOMPARE(check->todos->points(), start + 40);
    }

    // The login screen refuses to send while the server is out of reach, so finding it again
    // cannot wait for a session.
    void theServerIsFoundAgainWithoutASession() {
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore data;
        auto fx = account(proxy.url(), &data, QStringLiteral("nosession"), true);
        QVERIFY(fx);
        // Refusing starts before the logout, so the server is found to be away at a moment when no
        // session is left to notice its return.
        proxy.setMode(ForwardingProxy::Mode::Refuse);
        sync(fx->auth->logout());
        QVERIFY(!fx->auth->isLoggedIn());
        QTRY_VERIFY(fx->sync.offline());
        proxy.setMode(ForwardingProxy::Mode::Forward);
        // No retryNow here: the client has to find the server again by itself, so the wait is
        // longer than the default.
        QTRY_VERIFY_WITH_TIMEOUT(!fx->sync.offline(), 15'000);
        QVERIFY(sync(fx->auth->login(QStringLiteral("nosession"), QStringLiteral("pw-nosession"))));
    }

    // Template edits, deletes (the undo offer's deferred one) and reorders made while the server
    // is away show at once and reach it in order; one made offline gets its server id, and an
    // edit of a template deleted elsewhere is listed as refused.
    void templateChangesWaitForTheServer() {
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore data;
        auto a = account(proxy.url(), &data, QStringLiteral("templates"), true);
        QVERIFY(a);
        for (const QString &name : {QStringLiteral("晨间例行"), QStringLiteral("周报"), QStringLiteral("旧的")}) {
            TodoTemplate t;
            t.name = name;
            t.subtasks = {QStringLiteral("第一步")};
            QVERIFY(sync(a->templates->addTemplate(t)));
        }
        QCOMPARE(a->templates->templates().size(), 3);
        // The list is searched anew on each call, so one name can give a negative id while its
        // creation waits and a positive one after the replay. 0 means no such template, and it
        // fails both the `< 0` and the `> 0` checks.
        auto idOf = [&](const QString &name) {
            for (const auto &t : a->templates->templates().items())
                if (t->name == name)
                    return t->id.value_or(0);
            return qint64(0);
        };
        // The ids are taken while the names are still the original ones; after the rename below,
        // 晨间例行 would no longer be found.
        const qint64 morning = idOf(QStringLiteral("晨间例行"));
        const qint64 weekly = idOf(QStringLiteral("周报"));
        const qint64 old = idOf(QStringLiteral("旧的"));
        auto b = account(shared.url(), nullptr, QStringLiteral("templates"), false);
        QVERIFY(b);

        proxy.setMode(ForwardingProxy::Mode::Refuse);
        TodoTemplate made;
        made.name = QStringLiteral("离线模板");
        QVERIFY(sync(a->templates->addTemplate(made)));
        const qint64 local = idOf(QStringLiteral("离线模板"));
        QVERIFY(local < 0);
        TodoTemplate edited = *a->templates->templates().findById(morning);
        edited.name = QStringLiteral("晨间例行（改）");
        QVERIFY(sync(a->templates->updateTemplate(morning, edited)));
        TodoTemplate renamed = *a->templates->templates().findById(local);
        renamed.content = QStringLiteral("离线写的");
        // This edit names a template whose creation is itself still queued, so the replay has to
        // put the server's id in place of the negative one before sending it.
        QVERIFY(sync(a->templates->updateTemplate(local, renamed)));
        QVERIFY(a->templates->hideTemplate(old));
        QVERIFY(sync(a->templates->deleteHiddenTemplate(old)));
        QVERIFY(!a->templates->templates().isHidden(old));
        // The new order mixes a local id with server ids and leaves out the deleted template. It
        // puts the offline one first, hence index 0 below.
        sync(a->templates->reorderTemplates({local, weekly, morning}));
        // The addition, two edits, the delete and the order make five. The edit of the offline
        // template is kept as a change of its own and not folded into its creation.
        QCOMPARE(a->sync.pendingCount(), 5);
        QVERIFY(a->notices.history().isEmpty()); // kept, not failed
        QCOMPARE(a->templates->templates().findById(morning)->name, QStringLiteral("晨间例行（改）"));
        QCOMPARE(a->templates->templates().findById(local)->index, std::optional<qint64>(0));
        QVERIFY(!a->templates->templates().findById(old));
        QStringList labels;
        for (const QueuedChange &c : a->outbox->changes())
            labels << c.label;
        // The first edit is labelled with the name the template had before the change, 晨间例行, not
        // the new one, and the labels stand in the order the changes were made.
        QCOMPARE(labels, (QStringList{"添加模板：离线模板", "编辑模板：晨间例行", "编辑模板：离线模板", "删除模板：旧的",
                                      "调整模板顺序"}));

        // Meanwhile the edited template goes elsewhere.
        QVERIFY(sync(b->templates->deleteTemplate(morning)));
        proxy.setMode(ForwardingProxy::Mode::Forward);
        a->sync.retryNow();
        QTRY_COMPARE(a->sync.pendingCount(), 0);
        // A refusal does not stop the replay. The edit is turned down, the edit of the offline
        // template and the delete still go through, and the order is then turned down too because
        // it contains the deleted id.
        QCOMPARE(a->sync.refused().size(), 2); // the edit, and the order that names it
        QCOMPARE(a->sync.refused().at(0)->text, QStringLiteral("编辑模板：晨间例行"));
        QCOMPARE(a->sync.refused().at(1)->text, QStringLiteral("调整模板顺序"));
        QVERIFY(idOf(QStringLiteral("离线模板")) > 0);

        sync(b->templates->loadTemplates());
        QStringList names;
        for (const auto &t : b->templates->templates().items())
            names << QStringLiteral("%1:%2").arg(t->name.value_or(QString()), t->content.value_or(QString()));
        names.sort(); // the refused order left the server's own
        QCOMPARE(names, (QStringList{"周报:", "离线模板:离线写的"}));
    }

    // A template made offline, deleted while its creation is on its way: the delete names the
    // server's record, whether the undo offer ends before the answer (the delete waits behind the
    // creation) or after it (the hidden record took the server's id).
    void aTemplateDeletedWhileItsCreationIsSentGoesFromTheServer_data() {
        // Qt Test pairs this function with the test of the same name without `_data` and runs that
        // test once per row.
        QTest::addColumn<bool>("afterTheAnswer");
        QTest::newRow("offer ends after the answer") << true;
        QTest::newRow("offer ends before the answer") << false;
    }
    void aTemplateDeletedWhileItsCreationIsSentGoesFromTheServer() {
        QFETCH(bool, afterTheAnswer);
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore data;
        // Both rows use the same server, so each has its own account; otherwise the second would
        // meet the first one's records.
        const QString name = afterTheAnswer ? QStringLiteral("hiddenlate") : QStringLiteral("hiddenearly");
        auto a = account(proxy.url(), &data, name, true);
        QVERIFY(a);
        proxy.setMode(ForwardingProxy::Mode::Refuse);
        TodoTemplate made;
        made.name = QStringLiteral("离线模板");
        QVERIFY(sync(a->templates->addTemplate(made)));
        const qint64 local = a->templates->templates().items().at(0)->id.value_or(0);
        QVERIFY(local < 0);

        proxy.setMode(ForwardingProxy::Mode::Forward);
        a->sync.retryNow(); // the creation is on its way
        // The replay is already under way when retryNow returns. Nothing between here and
        // hideTemplate runs the event loop, so the template is hidden before the answer to its
        // creation can be handled.
        QVERIFY(a->outbox->isReplaying());
        QVERIFY(a->templates->hideTemplate(local));
        if (afterTheAnswer) {
            QTRY_COMPARE(a->sync.pendingCount(), 0);
            QVERIFY(a->network.waitAnswered()); // the fetch after the last change
            // The fetch after the replay brings the template back under its server id. The hidden
            // mark has to follow that id, or the template would reappear while the undo offer is
            // still open.
            QVERIFY(a->templates->templates().items().isEmpty()); // still hidden
        }
        // Both rows pass the old negative id, as an undo offer opened before the answer would. In
        // the late row the record already has its server id, so the call has to find it through
        // the old one.
        QVERIFY(sync(a->templates->deleteHiddenTemplate(local)));
        QTRY_COMPARE(a->sync.pendingCount(), 0);
        QVERIFY(a->network.waitAnswered());
        QVERIFY(a->templates->templates().items().isEmpty());
        QVERIFY(a->notices.history().isEmpty());

        auto b = account(shared.url(), nullptr, name, false);
        QVERIFY(b);
        sync(b->templates->loadTemplates());
        // Asked by a client that took no part in the deletion, so an empty list means the template
        // is gone from the server and not just hidden.
        QCOMPARE(b->templates->templates().size(), 0);
    }

    // The first start on this machine after a login elsewhere: a saved session, no cache, and the
    // server gone before the first fetch. The account is known from the saved session, so what is
    // done meanwhile waits for the server rather than failing.
    void aSavedSessionQueuesBeforeItsFirstFetch() {
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore elsewhere;
        auto a = account(proxy.url(), &elsewhere, QStringLiteral("firststart"), true);
        QVERIFY(a);
        QCOMPARE(a->credentials.values.value(AuthController::kUserKey), QStringLiteral("firststart"));

        proxy.setMode(ForwardingProxy::Mode::Refuse);
        // A new, empty store stands for the second machine. The credentials are the one thing
        // carried over, and they are in place before createStores so that the session can be
        // restored from them.
        InMemoryPreferencesStore data;
        StoreFixture here(proxy.url());
        here.credentials.values = a->credentials.values;
        here.userData = &data;
        here.createStores();
        QTRY_VERIFY(here.auth->isLoggedIn());
        // Restoring the session and binding the outbox finish later, through the event loop. A
        // task made before the binding would have no account to be queued under.
        QTRY_VERIFY(here.outbox->isBound());
        QVERIFY(sync(here.todos->createTodo({newTodo(QStringLiteral("首次启动"), 1)})));
        QCOMPARE(here.todoNames(), QStringList{QStringLiteral("首次启动")});
        QCOMPARE(here.sync.pendingCount(), 1);
        QVERIFY(here.notices.history().isEmpty());

        proxy.setMode(ForwardingProxy::Mode::Forward);
        here.sync.retryNow();
        QTRY_COMPARE(here.sync.pendingCount(), 0);
        QVERIFY(here.network.waitAnswered());
        // The first client belongs to the same account, so its fetch shows that the task really
        // reached the server.
        sync(a->todos->fetchAllTodos());
        QCOMPARE(a->todoNames(), QStringList{QStringLiteral("首次启动")});

        // Logging out forgets the name with the token.
        sync(here.auth->logout());
        QTRY_VERIFY(here.credentials.values.isEmpty());
    }

    // A replay cut off part way: the application started again reads exactly the changes not
    // yet answered, with the ids the server gave meanwhile.
    void aReplayCutShortLeavesOnlyTheUnansweredOnDisk() {
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore data;
        auto fx = account(proxy.url(), &data, QStringLiteral("cutshort"), true);
        QVERIFY(fx);
        proxy.setMode(ForwardingProxy::Mode::Refuse);
        QVERIFY(sync(fx->rewards->addPoints(1)));
        QVERIFY(sync(fx->todos->createTodo({newTodo(QStringLiteral("离线"), 1)})));
        const qint64 local = *fx->todos->todos().at(0)->id;
        QVERIFY(local < 0);
        QVERIFY(sync(fx->todos->setFocusTodo(local)));
        QVERIFY(sync(fx->rewards->addPoints(2)));
        // In order: 1 point, the new task, the focus on its local id, and 2 points. The cut comes
        // after the second, just when the local id has been exchanged.
        QCOMPARE(fx->sync.pendingCount(), 4);

        // Two answered, then the server is gone again.
        QObject cut;
        // Connected once the count is already 4, so it meets 2 on the way down, after two answers.
        // The handler runs inside the signal, which switches the proxy during the replay. `cut` is
        // destroyed before the fixture and the proxy, which ends the connection before the
        // captured objects go.
        connect(&fx->sync, &SyncStatus::pendingCountChanged, &cut, [&] {
            if (fx->sync.pendingCount() == 2)
                proxy.setMode(ForwardingProxy::Mode::Refuse);
        });
        proxy.setMode(ForwardingProxy::Mode::Forward);
        fx->sync.retryNow();
        QTRY_VERIFY(fx->sync.offline());
        QTRY_VERIFY(!fx->outbox->isReplaying());
        QCOMPARE(fx->sync.pendingCount(), 2);
        const qint64 server = *fx->todos->todos().at(0)->id;
        QVERIFY(server > 0);

        StoreFixture again(proxy.url());
        again.userData = &data;
        again.createStores();
        // A second fixture over the same data reads the stored queue by account name, without
        // logging in. The first one is still alive, so what is read had to be written during the
        // replay and not at shutdown.
        QVERIFY(again.outbox->bindAccount(QStringLiteral("cutshort")));
        QCOMPARE(again.outbox->changes(), fx->outbox->changes());
        QCOMPARE(again.outbox->changes().at(0).kind, QueuedChange::Kind::SetFocus);
        // The focus change was queued with the negative id. Its stored copy must hold the server's
        // id, since after a restart nothing else here would link the old id to the task.
        QCOMPARE(again.outbox->changes().at(0).id, server);
    }

    // The offline mark already tells that the server is away; a failed fetch says so only when
    // it is news: the server answered before and nothing waits.
    void aFailedFetchSpeaksOnlyWhenTheServerWasThere() {
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore data;
        auto fx = account(proxy.url(), &data, QStringLiteral("quietfetch"), true);
        QVERIFY(fx);
        QVERIFY(!fx->sync.offline());
        // Setting up may have left notices, so the counts below start from 0.
        fx->notices.clearHistory();

        proxy.setMode(ForwardingProxy::Mode::Refuse);
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.history().at(0).text, TodoController::kNetworkText);
        QVERIFY(fx->sync.offline());

        // Known to be away: quiet.
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->notices.history().size(), 1);

        // Changes wait: quiet even when the server was last seen answering.
        QVERIFY(sync(fx->rewards->addPoints(2)));
        QCOMPARE(fx->sync.pendingCount(), 1);
        // The mark is cleared by hand to separate the two conditions: with the server counted as
        // present, the waiting change alone has to keep the failed fetch quiet.
        fx->sync.setOffline(false);
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->sync.pendingCount(), 1);

        // Back: the change goes, and the next failure is news again.
        proxy.setMode(ForwardingProxy::Mode::Forward);
        fx->sync.retryNow();
        QTRY_COMPARE(fx->sync.pendingCount(), 0);
        QTRY_VERIFY(!fx->outbox->isReplaying());
        // The replay and the fetch after it must be over before the proxy refuses again. A request
        // still under way could fail on its own and upset the count.
        QVERIFY(fx->network.waitAnswered());
        QVERIFY(!fx->sync.offline());
        proxy.setMode(ForwardingProxy::Mode::Refuse);
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->notices.history().size(), 2);
    }

    void anAccountsQueuedChangesWaitForItAndNoOtherAccount() {
        ForwardingProxy proxy(shared.url());
        InMemoryPreferencesStore data;
        auto fx = account(proxy.url(), &data, QStringLiteral("first"), true);
        QVERIFY(fx);
        // The second account has to be registered now, while the proxy still forwards.
        QVERIFY(sync(fx->auth->registerUser(QStringLiteral("second"), QStringLiteral("pw-second"))));

        proxy.setMode(ForwardingProxy::Mode::Refuse);
        QVERIFY(sync(fx->todos->createTodo({newTodo(QStringLiteral("第一人的任务"), 1)})));
        QCOMPARE(fx->sync.pendingCount(), 1);
        QVERIFY(*fx->todos->todos().at(0)->id < 0);
        sync(fx->auth->logout());
        // With no account bound there is nothing to count. The change stays stored under its
        // owner's name and is sent after the first account logs in again below.
        QCOMPARE(fx->sync.pendingCount(), 0);

        proxy.setMode(ForwardingProxy::Mode::Forward);
        QVERIFY(sync(fx->auth->login(QStringLiteral("second"), QStringLiteral("pw-second"))));
        sync(fx->todos->fetchAllTodos());
        // The retry tries to provoke the mistake: had the first account's queue still been
        // attached, its task would now go out under the second session.
        fx->sync.retryNow();
        QVERIFY(fx->network.waitAnswered());
        QCOMPARE(fx->sync.pendingCount(), 0);
        QVERIFY(fx->todos->todos().isEmpty());
        // The proxy's record of request heads is searched as well as the second account's list, so
        // an attempt to send the task would show even if the server had turned it down.
        for (const QByteArray &head : proxy.heads)
            QVERIFY2(!head.startsWith("POST /FocusItem/list"), head.constData());

        sync(fx->auth->logout());
        QVERIFY(sync(fx->auth->login(QStringLiteral("first"), QStringLiteral("pw-first"))));
        sync(fx->todos->fetchAllTodos());
        // Nothing calls retryNow this time; logging in and fetching have to be enough to set the
        // queue going.
        QTRY_COMPARE(fx->sync.pendingCount(), 0);
        // The emptiness check comes first so that at(0) is not reached on an empty list while the
        // replay and its fetch are still running.
        QTRY_VERIFY(!fx->todos->todos().isEmpty() && *fx->todos->todos().at(0)->id > 0);
        QCOMPARE(fx->todoNames(), QStringList{QStringLiteral("第一人的任务")});
        auto second = account(shared.url(), nullptr, QStringLiteral("second"), false);
        QVERIFY(second);
        QVERIFY(second->todos->todos().isEmpty());
    }
};

// The guiless main creates a QCoreApplication, so no display is needed, yet there is still an
// event loop for the sockets, processes and QTRY waits. The moc file is included after it because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOutboxServer)
#include "tst_outbox_server.moc"
