// The profile's description saved against a real quillmere-server on loopback, and a scripted
// server for what a real one will not do (error statuses, no answer).
#include "scripted_server.h"
#include "store_fixture.h"
#include "screen_fixture.h"
#include "support/console.h"
#include "sync.h"
#include "user_info_view_model.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

// Saves a profile description through UserInfoViewModel and checks what each outcome leaves in the
// view model, in the notices and on the server. The real server is started once and serves the
// first test; the other two build a ScriptedServer for each row. Every test makes its StoreFixture
// before the view model, which takes its services from it, so the view model is destroyed first.
// Two ways in are covered: save(), whose result sync() waits for, and saveDescription(), which
// reports through saving() and two signals.
class TestProfile : public QObject {
    Q_OBJECT

    LocalTaskServer server;

private slots:
    void initTestCase() {
        QVERIFY(server.start());
    }

    void saveSendsTheTextAsTyped() {
        StoreFixture fx(server.url());
        fx.createStores();
        QVERIFY(sync(fx.auth->registerUser(QStringLiteral("describer"), QStringLiteral("pw-describer"))));
        QVERIFY(sync(fx.auth->login(QStringLiteral("describer"), QStringLiteral("pw-describer"))));
        // This fetch also brings the user record, which hasUser() below confirms; the same call
        // reloads it later in the test.
        sync(fx.todos->fetchAllTodos());
        QVERIFY(fx.auth->hasUser());
        UserInfoViewModel vm(screenServices(fx));
        QSignalSpy changed(&vm, &UserInfoViewModel::userChanged);
        // Saving the sheet unchanged stores its start text.
        QCOMPARE(vm.editorStartText(), QStringLiteral("无个人简介"));
        QVERIFY(sync(vm.save(vm.editorStartText())));
        QCOMPARE(vm.descriptionText(), QStringLiteral("无个人简介"));
        // At least one signal is asked for, not an exact number, so how often a save notifies is
        // left open.
        QVERIFY(changed.size() >= 1);
        // Spaces at both ends and a line break inside: trimming or joining lines anywhere on the
        // way would change the text.
        const QString typed = QStringLiteral("  我是老师\n平时备课  ");
        QVERIFY(sync(vm.save(typed)));
        QCOMPARE(vm.descriptionText(), typed);
        // The server kept it exactly.
        fx.auth->setCurrentUser(std::nullopt);
        // The current user was just cleared, so the text can only come from the server's answer.
        // Without that step the comparison would pass on the local copy.
        sync(fx.todos->fetchAllTodos());
        QCOMPARE(vm.descriptionText(), typed);
        // An emptied description stays empty and does not fall back to a placeholder. QString
        // compares null and empty as equal, so either form passes.
        QVERIFY(sync(vm.save(QString())));
        QCOMPARE(vm.descriptionText(), QString());
    }

    void refusedOrUnansweredSaveKeepsTheOldText_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("refused") << true;
        QTest::newRow("no answer") << false;
    }

    void refusedOrUnansweredSaveKeepsTheOldText() {
        QFETCH(bool, answer);
        ScriptedServer scripted;
        // Only the "refused" row talks to the scripted server and takes the 400 queued below; in
        // the other row that reply stays unused.
        StoreFixture fx(answer ? scripted.url() : ScriptedServer::refusingUrl());
        fx.createStores();
        scripted.enqueue(400, "{\"error\":\"no\"}");
        User user;
        user.name = QStringLiteral("old");
        user.userDescription = QStringLiteral("旧的简介");
        fx.auth->setCurrentUser(user);
        UserInfoViewModel vm(screenServices(fx));
        // Must exist before the save, since the message checked at the end is written while the
        // save fails.
        ConsoleCapture console;
        QVERIFY(!sync(vm.save(QStringLiteral("新的"))));
        QCOMPARE(vm.descriptionText(), QStringLiteral("旧的简介"));
        // save() reports failure by its result alone; the notice belongs to saveDescription(),
        // tested below.
        QVERIFY(fx.notices.history().isEmpty());
        // A refusal must have cost exactly one request, so there was no retry. Without an answer
        // there is no request to count, and the logged message is the evidence.
        if (answer)
            QCOMPARE(scripted.requests().size(), 1);
        else
            QVERIFY(console.anyStartsWith(QStringLiteral("Error updating user description: ")));
    }

    // The sheet's "保存" against a server that refuses, is stopped, or stores: the sheet is told
    // to close only when the text was stored; otherwise it is told to stay (with what was typed)
    // and a notice says the description was not saved. A press while one save is on its way
    // sends nothing.
    void sheetSaveTellsTheOutcome_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("refused (500)") << "refusing";
        QTest::newRow("server stopped") << "stopped";
        QTest::newRow("stored") << "storing";
    }

    void sheetSaveTellsTheOutcome() {
        QFETCH(QString, server);
        ScriptedServer scripted;
        // Decides both the scripted reply and every expectation below; "stopped" differs from
        // "refusing" only in the URL used.
        const bool stored = server == u"storing";
        StoreFixture fx(server == u"stopped" ? ScriptedServer::refusingUrl() : scripted.url());
        fx.createStores();
        scripted.setHandler([stored](const ScriptedServer::Request &) {
            ScriptedServer::Response response;
            response.status = stored ? 200 : 500;
            // Holds the reply back, so the first save is still open when the second press comes.
            response.headDelayMs = 100;
            if (stored)
                response.body = R"({"id":1,"name":"old","createTime":"2026-12-01T08:00:00.000000",)"
                                R"("focusItemId":-1,"lastFocusTime":"2026-12-01T08:00:00.000000",)"
                                R"("points":0,"userDescription":"新的"})";
            return response;
        });
        User user;
        user.name = QStringLiteral("old");
        user.userDescription = QStringLiteral("旧的简介");
        fx.auth->setCurrentUser(user);
        UserInfoViewModel vm(screenServices(fx));
        // Both spies are attached before the first press, so their counts cover the two presses
        // together.
        QSignalSpy closed(&vm, &UserInfoViewModel::descriptionSaved);
        QSignalSpy kept(&vm, &UserInfoViewModel::descriptionNotSaved);
        vm.saveDescription(QStringLiteral("新的"));
        QVERIFY(vm.saving());
        // The second press follows without a return to the event loop. Were it not ignored, the
        // request count at the end would be 2.
        vm.saveDescription(QStringLiteral("新的"));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.saving(), 10000);
        // One save gives one outcome: 1 and 0 when stored, 0 and 1 otherwise. The ignored press
        // adds to neither.
        QCOMPARE(closed.size(), stored ? 1 : 0);
        QCOMPARE(kept.size(), stored ? 0 : 1);
        QCOMPARE(vm.descriptionText(), stored ? QStringLiteral("新的") : QStringLiteral("旧的简介"));
        if (stored) {
            QVERIFY(fx.notices.history().isEmpty());
        } else {
            QCOMPARE(fx.notices.history().size(), 1);
            QCOMPARE(fx.notices.history()[0].title, UserInfoViewModel::kNotSavedTitle);
            QCOMPARE(fx.notices.history()[0].text, UserInfoViewModel::kNotSavedText);
        }
        // With the server stopped, nothing reaches the scripted one, so there is no request to
        // count.
        if (server != u"stopped")
            QCOMPARE(scripted.requests().size(), 1);
    }
};

// Gives the tests a QCoreApplication, whose event loop the network replies need, without requiring
// a display.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
