// The date browser's fetch, and the account fetched on the way back from it, against a real
// quillmere-server on loopback, and a scripted server for what a real one will not do (error
// statuses, no answer).
#include "browser_view_model.h"
#include "menu_fixture.h"
#include "menu_view_model.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "screen_fixture.h"
#include "support/console.h"
#include "support/screens.h"
#include "sync.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

// Each test function builds its own StoreFixture, while the LocalTaskServer started once in
// initTestCase is shared by those that need real answers, so each of these registers a user name
// of its own. The browser cases follow one path: build the view model, call load(), wait until
// loading() turns false, and only then read cells, list and notices.
class TestBrowser : public QObject {
    Q_OBJECT

    LocalTaskServer server;
    // Passed by address to the menu helper; as a member it outlives the menus that the test
    // functions create.
    QList<QUrl> opened;

    // The body needs the test:: qualifier, because an unqualified menuFor would find this member
    // and not the shared helper.
    std::unique_ptr<MenuViewModel> menuFor(StoreFixture &fx, const QString &version, const QUrl &versionFile,
                                           const QUrl &downloadPage = {}) {
        return test::menuFor(fx, &opened, version, versionFile, downloadPage);
    }

private slots:
    void initTestCase() {
        // If this fails, Qt Test skips the test functions instead of letting them run without a
        // server.
        QVERIFY(server.start());
    }

    void returningFromTheBrowserFetchesTheAccount() {
        StoreFixture fx(server.url());
        fx.createStores();
        QVERIFY(sync(fx.auth->registerUser(QStringLiteral("menuback"), QStringLiteral("pw-menuback"))));
        QVERIFY(sync(fx.auth->login(QStringLiteral("menuback"), QStringLiteral("pw-menuback"))));
        fx.navigator.replaceAll(Screens::HomeView);
        auto menu = menuFor(fx, kBuildVersion, {});
        QVERIFY(menu->activate(3));
        QCOMPARE(fx.navigator.top(), Screens::Browser);
        // Logging in or opening the browser may have sent the same request already. Clearing here
        // means that only a request sent from now on can satisfy the wait below.
        fx.network.sent.clear();
        QVERIFY(fx.navigator.back());
        // Even with nothing changed there.
        QTRY_VERIFY(fx.network.sent.contains("GET /FocusItem/getmydataV2"));
    }

    void browserAfterAnErrorStatusShowsEveryDayFaint() {
        ScriptedServer scripted;
        scripted.enqueue(500, "{\"error\":\"down\"}");
        StoreFixture fx(scripted.url());
        fx.createStores();
        BrowserViewModel vm(screenServices(fx));
        vm.load();
        QTRY_VERIFY(!vm.loading());
        QVERIFY(vm.dayIsEmpty());
        // Today needs no kind of its own in this list: the browser opens with today selected, and
        // selected wins over today. A cell marked as having tasks would mean the error body had
        // been taken for data.
        for (const QVariant &cell : vm.cells()) {
            const int kind = cell.toMap().value(QStringLiteral("kind")).toInt();
            QVERIFY2(kind == BrowserViewModel::Faint || kind == BrowserViewModel::Selected || kind == BrowserViewModel::Blank,
                     qPrintable(QString::number(kind)));
        }
        // Not an empty history: the page and a notice say it could not be loaded.
        QVERIFY(vm.loadFailed());
        QCOMPARE(fx.notices.history().size(), 1);
        QCOMPARE(fx.notices.history().at(0).title, BrowserViewModel::kLoadFailedTitle);
        QCOMPARE(fx.notices.history().at(0).text, BrowserViewModel::kLoadFailedText);
        // The history comes from /FocusItem, a different path from the account request sent on the
        // way back.
        QCOMPARE(scripted.requests().at(0).target, QByteArray("/FocusItem"));
    }

    void browserWithoutAnswerShowsTheNetworkNotice() {
        StoreFixture fx(ScriptedServer::refusingUrl());
        fx.createStores();
        BrowserViewModel vm(screenServices(fx));
        // Set up before load(), so that it is already listening when the error line is written.
        ConsoleCapture console;
        vm.load();
        QTRY_VERIFY(!vm.loading());
        QVERIFY(vm.dayIsEmpty());
        QCOMPARE(fx.notices.history().size(), 1);
        QCOMPARE(fx.notices.history().at(0).title, QStringLiteral("提示"));
        QCOMPARE(fx.notices.history().at(0).text, QStringLiteral("网络连接失败"));
        QVERIFY(vm.loadFailed());
        QVERIFY(console.anyStartsWith(QStringLiteral("Error fetching completed todos: ")));
    }

    void browserListsTheServersFinishedTasks() {
        StoreFixture fx(server.url());
        fx.createStores();
        QVERIFY(sync(fx.auth->registerUser(QStringLiteral("browsing"), QStringLiteral("pw-browsing"))));
        QVERIFY(sync(fx.auth->login(QStringLiteral("browsing"), QStringLiteral("pw-browsing"))));
        // Today in the fixture is 2026-12-14 (Shanghai); one task finished today, one open.
        Todo done;
        done.name = QStringLiteral("✅ 交报告");
        // Both tasks carry status 0, so completeTime alone separates the finished one from the
        // open one.
        done.status = 0;
        // Ten past midnight in Shanghai is 16:10 UTC on the 13th, so a day taken from the UTC time
        // would miss this task.
        done.completeTime = DateTime::local(2026, 12, 14, 0, 10);
        Todo open;
        open.name = QStringLiteral("还没做");
        open.status = 0;
        QVERIFY(sync(fx.todos->createTodo({done, open})));
        BrowserViewModel vm(screenServices(fx));
        vm.load();
        QTRY_VERIFY(!vm.loading());
        QCOMPARE(vm.title(), QStringLiteral("2026-12-14"));
        QCOMPARE(vm.dayTaskModel().size(), 1);
        QCOMPARE(vm.dayTaskModel().at(0)->name, QStringLiteral("✅ 交报告"));
    }
};

QTEST_GUILESS_MAIN(TestBrowser)
#include "tst_browser.moc"
