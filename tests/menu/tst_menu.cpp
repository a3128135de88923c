// The menu, the update check, the profile's save and the date browser's fetch against a real
// quillmere-server on loopback, and a scripted server for what a real one will not do (error
// statuses, no answer).
#include "browser_view_model.h"
#include "menu_view_model.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "screen_fixture.h"
#include "support/console.h"
#include "support/screens.h"
#include "sync.h"
#include "user_info_view_model.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QString kBuildVersion = QStringLiteral(QUILLMERE_VERSION);

QUrl withPath(QUrl url, const QString &path) {
    url.setPath(path);
    return url;
}

} // namespace

class TestMenu : public QObject {
    Q_OBJECT

    LocalTaskServer server;          // publishes the build's own version
    LocalTaskServer publishing;      // an administrator publishes another one
    QList<QUrl> opened;

    std::unique_ptr<MenuViewModel> menuFor(StoreFixture &fx, const QString &version, const QUrl &versionFile,
                                           const QUrl &downloadPage = {}) {
        ScreenServices services = screenServices(fx);
        services.version = version;
        services.versionFileUrl = versionFile;
        services.downloadPageUrl = downloadPage;
        services.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        return std::make_unique<MenuViewModel>(services);
    }

private slots:
    void initTestCase() {
        QVERIFY(server.start());
        QVERIFY(publishing.start({QStringLiteral("--published-version"), QStringLiteral("2.0.0-rc1")}));
    }

    void init() { opened.clear(); }

    // ---- the update check

    void updateCheck_data() {
        QTest::addColumn<QString>("source"); // where the version file is asked for
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("title");  // the notice at the bottom; empty: the dialog
        QTest::addColumn<QString>("text");   // the notice's text, or the dialog's
        QTest::newRow("same version; the file ends in a line feed") << "server" << kBuildVersion << "检查更新" << "已是最新版本";
        QTest::newRow("higher version published") << "publishing" << kBuildVersion << ""
                                                  << "当前版本: " + kBuildVersion + "\n最新版本: 2.0.0-rc1";
        QTest::newRow("lower version published") << "server" << "9.0.0" << ""
                                                 << "当前版本: 9.0.0\n最新版本: " + kBuildVersion;
        QTest::newRow("running version not known") << "server" << "" << "" << "当前版本: \n最新版本: " + kBuildVersion;
        QTest::newRow("404") << "404" << kBuildVersion << "检查更新失败" << "请稍后重试";
        QTest::newRow("500 carrying the same version") << "500" << kBuildVersion << "检查更新失败" << "请稍后重试";
        QTest::newRow("nothing listening") << "refused" << kBuildVersion << "检查更新失败" << "请检查网络连接";
        QTest::newRow("connection closed without an answer") << "closed" << kBuildVersion << "检查更新失败" << "请检查网络连接";
        QTest::newRow("plain HTTP to another machine: not asked") << "unsafe" << kBuildVersion << "检查更新失败" << "请检查网络连接";
    }
    void updateCheck() {
        QFETCH(QString, source);
        QFETCH(QString, running);
        QFETCH(QString, title);
        QFETCH(QString, text);
        ScriptedServer scripted;
        QUrl url;
        if (source == u"server")
            url = withPath(server.url(), QStringLiteral("/version"));
        else if (source == u"publishing")
            url = withPath(publishing.url(), QStringLiteral("/version"));
        else if (source == u"refused")
            url = withPath(ScriptedServer::refusingUrl(), QStringLiteral("/version"));
        else if (source == u"unsafe")
            url = QUrl(QStringLiteral("http://192.0.2.7/version"));
        else {
            url = withPath(scripted.url(), QStringLiteral("/version"));
            ScriptedServer::Response response;
            response.status = source == u"404" ? 404 : 500;
            response.body = kBuildVersion.toUtf8();
            response.contentType = "text/plain";
            response.closeWithoutAnswer = source == u"closed";
            scripted.enqueue(response);
            scripted.enqueue(response); // the network layer tries a closed connection once more
        }
        StoreFixture fx(server.url());
        fx.createStores();
        auto menu = menuFor(fx, running, url);
        QSignalSpy dialog(menu.get(), &MenuViewModel::newVersionFound);
        ConsoleCapture console;
        sync(menu->checkVersion());

        if (title.isEmpty()) {
            QCOMPARE(dialog.size(), 1);
            QCOMPARE(menu->updateText(), text);
            QVERIFY(fx.notices.history().isEmpty());
        } else {
            QCOMPARE(dialog.size(), 0);
            QCOMPARE(fx.notices.history().size(), 1);
            QCOMPARE(fx.notices.history().at(0).title, title);
            QCOMPARE(fx.notices.history().at(0).text, text);
            QVERIFY(fx.notices.history().at(0).style.atBottom);
        }
        if (source == u"unsafe")
            QVERIFY(fx.network.sent.isEmpty());
        else
            QCOMPARE(fx.network.sent, QList<QByteArray>{"GET /version"});
        // The request goes without headers of ours: no token to a host that is not the task server.
        for (const auto &request : scripted.requests())
            QVERIFY(request.header("authorization").isEmpty());
        // The published version is logged when one was read.
        if (source == u"server" || source == u"publishing")
            QVERIFY(console.anyStartsWith(QStringLiteral("Latest version: ")));
    }

    void silentServerEndsAsUnreachable() {
        // A host that takes the request and never answers: the time limit ends the check.
        ScriptedServer scripted;
        ScriptedServer::Response silent;
        silent.neverAnswer = true;
        scripted.enqueue(silent);
        HttpLimits limits = versionCheckLimits();
        limits.idle = std::chrono::milliseconds(300);
        QNetworkAccessManager network;
        ConsoleCapture console;
        const VersionCheck check = sync(checkPublishedVersion(network, withPath(scripted.url(), QStringLiteral("/version")),
                                                              kBuildVersion, limits));
        QCOMPARE(check.outcome, VersionCheck::Outcome::Unreachable);
        QVERIFY(console.anyStartsWith(QStringLiteral("Error checking for updates: TimeoutException")));
    }

    void updateNowOpensTheDownloadPage() {
        StoreFixture fx(publishing.url());
        fx.createStores();
        const QUrl page = withPath(publishing.url(), QStringLiteral("/download"));
        auto menu = menuFor(fx, kBuildVersion, withPath(publishing.url(), QStringLiteral("/version")), page);
        sync(menu->checkVersion());
        QVERIFY(menu->openDownloadPage());
        QCOMPARE(opened, QList<QUrl>{page});
        QCOMPARE(menu->downloadAddress(), QString());
        // The task server's page names the version it publishes.
        HttpRequest request;
        request.method = "GET";
        request.url = page;
        const HttpAnswer answer = sync(exchange(fx.network, request));
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.contentType.startsWith(QStringLiteral("text/html")));
        QVERIFY(answer.text().contains(QStringLiteral("当前版本：<strong>2.0.0-rc1</strong>")));
    }

    void downloadPageSaysInChineseHowToInstallTheRelease() {
        HttpRequest request;
        request.method = "GET";
        request.url = withPath(publishing.url(), QStringLiteral("/download"));
        QNetworkAccessManager network;
        const HttpAnswer answer = sync(exchange(network, request));
        QCOMPARE(answer.status, 200);
        const QString page = answer.text();
        QVERIFY(page.contains(QStringLiteral("<html lang=\"zh-CN\">")));
        QVERIFY(page.contains(QStringLiteral("安装")));
        // What a reader sees: Chinese throughout, apart from the product's name and the version,
        // and nothing about building from source.
        QString shown = page.section(QStringLiteral("<body"), 1).section(QLatin1Char('>'), 1);
        shown.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        shown.remove(QStringLiteral("Quillmere")).remove(QStringLiteral("2.0.0-rc1"));
        const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
        QVERIFY2(!latinWord.match(shown).hasMatch(), qPrintable(latinWord.match(shown).captured()));
        for (const QString &word : {QStringLiteral("源码"), QStringLiteral("源代码"), QStringLiteral("编译"), QStringLiteral("构建")})
            QVERIFY2(!shown.contains(word), qPrintable(word));
    }

    void updateNowWithoutABrowserOffersTheAddress_data() {
        QTest::addColumn<bool>("seam"); // false: no way to open anything at all
        QTest::newRow("the desktop has no browser") << true;
        QTest::newRow("no opener") << false;
    }
    void updateNowWithoutABrowserOffersTheAddress() {
        QFETCH(bool, seam);
        StoreFixture fx(publishing.url());
        fx.createStores();
        const QUrl page = withPath(publishing.url(), QStringLiteral("/download"));
        std::function<bool(const QUrl &)> openUrl;
        if (seam)
            openUrl = [this](const QUrl &url) {
                opened << url;
                return false;
            };
        ScreenServices services = screenServices(fx);
        services.version = kBuildVersion;
        services.versionFileUrl = withPath(publishing.url(), QStringLiteral("/version"));
        services.downloadPageUrl = page;
        services.openUrl = openUrl;
        MenuViewModel menu(services);
        QSignalSpy address(&menu, &MenuViewModel::downloadAddressChanged);
        sync(menu.checkVersion());
        QCOMPARE(menu.downloadAddress(), QString());
        QVERIFY(!menu.openDownloadPage());
        QCOMPARE(opened, seam ? QList<QUrl>{page} : QList<QUrl>{});
        QCOMPARE(menu.downloadAddress(), page.toString());
        QCOMPARE(address.size(), 1);
        QVERIFY(fx.notices.history().isEmpty());
        // The next dialog opens without it.
        sync(menu.checkVersion());
        QCOMPARE(menu.downloadAddress(), QString());
        QCOMPARE(address.size(), 2);
    }

    void twoChecksEachEndOnTheirOwn() {
        ScriptedServer scripted;
        scripted.enqueue(404, "", "text/plain");
        scripted.enqueue(200, "0.0.1", "text/plain");
        StoreFixture fx(server.url());
        fx.createStores();
        auto menu = menuFor(fx, kBuildVersion, withPath(scripted.url(), QStringLiteral("/version")));
        QSignalSpy dialog(menu.get(), &MenuViewModel::newVersionFound);
        menu->startVersionCheck();
        menu->startVersionCheck();
        QTRY_COMPARE(fx.notices.history().size() + dialog.size(), 2);
        QCOMPARE(scripted.requests().size(), 2);
    }

    // ---- the cards

    void cardsInOrderAndTheVersion() {
        StoreFixture fx(server.url());
        fx.createStores();
        auto menu = menuFor(fx, kBuildVersion, {});
        QStringList titles, actions;
        for (const QVariant &card : menu->cards()) {
            titles << card.toMap().value(QStringLiteral("title")).toString();
            actions << card.toMap().value(QStringLiteral("action")).toString();
        }
        QCOMPARE(titles, (QStringList{"个人信息", "奖励池管理", "拖延症主治医师", "已完成的任务", "任务模板", "管理小贴士", "设置", "版本号"}));
        QCOMPARE(actions, (QStringList{"查看信息", "管理奖励池", "即刻问诊", "查看历史", "管理模板", "编辑贴士", "打开设置", "检查更新"}));
        QCOMPARE(menu->cards().at(7).toMap().value(QStringLiteral("subtitle")).toString(), kBuildVersion);
        QCOMPARE(menu->cards().at(0).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("查看和管理个人信息"));
    }

    void aCardOpensItsScreen() {
        StoreFixture fx(server.url());
        fx.createStores();
        fx.navigator.replaceAll(Screens::HomeView);
        auto menu = menuFor(fx, kBuildVersion, {});
        for (int i = 0; i < MenuViewModel::kVersionCard; ++i) {
            const QString screen = MenuViewModel::cardList().at(i).screen;
            QVERIFY(Screens::isKnown(screen));
            QVERIFY(menu->activate(i));
            QCOMPARE(fx.navigator.top(), screen);
            QVERIFY(fx.navigator.pop());
        }
        QVERIFY(!menu->activate(-1));
        QVERIFY(!menu->activate(8));
        QCOMPARE(fx.navigator.depth(), 1);
    }

    void returningFromTheBrowserFetchesTheAccount() {
        StoreFixture fx(server.url());
        fx.createStores();
        QVERIFY(sync(fx.auth->registerUser(QStringLiteral("menuback"), QStringLiteral("pw"))));
        QVERIFY(sync(fx.auth->login(QStringLiteral("menuback"), QStringLiteral("pw"))));
        fx.navigator.replaceAll(Screens::HomeView);
        auto menu = menuFor(fx, kBuildVersion, {});
        QVERIFY(menu->activate(3));
        QCOMPARE(fx.navigator.top(), Screens::Browser);
        fx.network.sent.clear();
        QVERIFY(fx.navigator.back());
        // Even with nothing changed there.
        QTRY_VERIFY(fx.network.sent.contains("GET /FocusItem/getmydataV2"));
    }

    // ---- the profile's description

    void saveSendsTheTextAsTyped() {
        StoreFixture fx(server.url());
        fx.createStores();
        QVERIFY(sync(fx.auth->registerUser(QStringLiteral("describer"), QStringLiteral("pw"))));
        QVERIFY(sync(fx.auth->login(QStringLiteral("describer"), QStringLiteral("pw"))));
        sync(fx.todos->fetchAllTodos());
        QVERIFY(fx.auth->hasUser());
        UserInfoViewModel vm(screenServices(fx));
        QSignalSpy changed(&vm, &UserInfoViewModel::userChanged);
        // Saving the sheet unchanged stores its start text.
        QCOMPARE(vm.editorStartText(), QStringLiteral("无个人简介"));
        QVERIFY(sync(vm.save(vm.editorStartText())));
        QCOMPARE(vm.descriptionText(), QStringLiteral("无个人简介"));
        QVERIFY(changed.size() >= 1);
        const QString typed = QStringLiteral("  我是老师\n平时备课  ");
        QVERIFY(sync(vm.save(typed)));
        QCOMPARE(vm.descriptionText(), typed);
        // The server kept it exactly.
        fx.auth->setCurrentUser(std::nullopt);
        sync(fx.todos->fetchAllTodos());
        QCOMPARE(vm.descriptionText(), typed);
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
        StoreFixture fx(answer ? scripted.url() : ScriptedServer::refusingUrl());
        fx.createStores();
        scripted.enqueue(400, "{\"error\":\"no\"}");
        User user;
        user.name = QStringLiteral("old");
        user.userDescription = QStringLiteral("旧的简介");
        fx.auth->setCurrentUser(user);
        UserInfoViewModel vm(screenServices(fx));
        ConsoleCapture console;
        QVERIFY(!sync(vm.save(QStringLiteral("新的"))));
        QCOMPARE(vm.descriptionText(), QStringLiteral("旧的简介"));
        QVERIFY(fx.notices.history().isEmpty());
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
        const bool stored = server == u"storing";
        StoreFixture fx(server == u"stopped" ? ScriptedServer::refusingUrl() : scripted.url());
        fx.createStores();
        scripted.setHandler([stored](const ScriptedServer::Request &) {
            ScriptedServer::Response response;
            response.status = stored ? 200 : 500;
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
        QSignalSpy closed(&vm, &UserInfoViewModel::descriptionSaved);
        QSignalSpy kept(&vm, &UserInfoViewModel::descriptionNotSaved);
        vm.saveDescription(QStringLiteral("新的"));
        QVERIFY(vm.saving());
        vm.saveDescription(QStringLiteral("新的"));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.saving(), 10000);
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
        if (server != u"stopped")
            QCOMPARE(scripted.requests().size(), 1);
    }

    // ---- the date browser's fetch

    void browserAfterAnErrorStatusShowsEveryDayFaint() {
        ScriptedServer scripted;
        scripted.enqueue(500, "{\"error\":\"down\"}");
        StoreFixture fx(scripted.url());
        fx.createStores();
        BrowserViewModel vm(screenServices(fx));
        vm.load();
        QTRY_VERIFY(!vm.loading());
        QVERIFY(vm.dayIsEmpty());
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
        QCOMPARE(scripted.requests().at(0).target, QByteArray("/FocusItem"));
    }

    void browserWithoutAnswerShowsTheNetworkNotice() {
        StoreFixture fx(ScriptedServer::refusingUrl());
        fx.createStores();
        BrowserViewModel vm(screenServices(fx));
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
        QVERIFY(sync(fx.auth->registerUser(QStringLiteral("browsing"), QStringLiteral("pw"))));
        QVERIFY(sync(fx.auth->login(QStringLiteral("browsing"), QStringLiteral("pw"))));
        // Today in the fixture is 2026-12-14 (Shanghai); one task finished today, one open.
        Todo done;
        done.name = QStringLiteral("✅ 交报告");
        done.status = 0;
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

QTEST_GUILESS_MAIN(TestMenu)
#include "tst_menu.moc"
