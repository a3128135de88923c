// The menu's cards and the update check against a real quillmere-server on loopback, and a
// scripted server for what a real one will not do (error statuses, no answer).
#include "menu_fixture.h"
#include "menu_view_model.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "screen_fixture.h"
#include "support/console.h"
#include "support/screens.h"
#include "sync.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The address is taken by value, so the caller's copy keeps its path. Scheme, host and port carry
// over, which matters because the servers' ports are only known at run time.
QUrl withPath(QUrl url, const QString &path) {
    url.setPath(path);
    return url;
}

} // namespace

// The two server processes are started once and shared by all tests, so a test must not leave them
// changed. Stores, notices and menus are made anew in each test.
class TestMenu : public QObject {
    Q_OBJECT

    LocalTaskServer server;          // publishes the build's own version
    LocalTaskServer publishing;      // an administrator publishes another one
    // Collects the addresses the menu asked to open. init empties it, so a test sees only its own.
    QList<QUrl> opened;

    // Adds the recording list to the shared helper of the same name. The qualified call is needed
    // because this member hides the free function.
    std::unique_ptr<MenuViewModel> menuFor(StoreFixture &fx, const QString &version, const QUrl &versionFile,
                                           const QUrl &downloadPage = {}) {
        return test::menuFor(fx, &opened, version, versionFile, downloadPage);
    }

private slots:
    void initTestCase() {
        // If a server does not start, the failure here makes Qt Test skip the remaining tests
        // instead of letting each one fail on its own.
        QVERIFY(server.start());
        QVERIFY(publishing.start({QStringLiteral("--published-version"), QStringLiteral("2.0.0-rc1")}));
    }

    // Qt Test calls this before every test and also before every data row.
    void init() { opened.clear(); }

    // ---- the update check

    void updateCheck_data() {
        // These words are keys that updateCheck turns into an address, not addresses themselves.
        // Whatever it does not name goes to the scripted server.
        QTest::addColumn<QString>("source"); // where the version file is asked for
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("title");  // the notice at the bottom; empty: the dialog
        QTest::addColumn<QString>("text");   // the notice's text, or the dialog's
        QTest::newRow("same version; the file ends in a line feed") << "server" << kBuildVersion << "检查更新" << "已是最新版本";
        QTest::newRow("higher version published") << "publishing" << kBuildVersion << ""
                                                  << "当前版本: " + kBuildVersion + "\n最新版本: 2.0.0-rc1";
        // Together with the row above this shows that any difference counts as a new version. The
        // two versions are not ordered, so a lower published one opens the dialog too.
        QTest::newRow("lower version published") << "server" << "9.0.0" << ""
                                                 << "当前版本: 9.0.0\n最新版本: " + kBuildVersion;
        // An empty running version differs from the published one, so the dialog opens and leaves
        // its place blank.
        QTest::newRow("running version not known") << "server" << "" << "" << "当前版本: \n最新版本: " + kBuildVersion;
        QTest::newRow("404") << "404" << kBuildVersion << "检查更新失败" << "请稍后重试";
        // The status decides before the body is looked at: a matching version in a failed answer
        // does not count as up to date.
        QTest::newRow("500 carrying the same version") << "500" << kBuildVersion << "检查更新失败" << "请稍后重试";
        // With no answer the notice points to the connection. An error status, as in the two rows
        // above, asks to try later, since the server was reached.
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
            // Serves the rows 404, 500 and closed. The closed row also carries the status 500, but
            // it expects the notice about the connection, because no answer arrives.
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
        // The spy and the console capture must exist before the check starts, or they would miss
        // what it emits.
        QSignalSpy dialog(menu.get(), &MenuViewModel::newVersionFound);
        ConsoleCapture console;
        // Waits until the check has ended, so the results below need no polling.
        sync(menu->checkVersion());

        // A check ends in exactly one of two ways, a dialog or a notice, and each branch also
        // makes sure that the other did not happen.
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
        // In the unsafe row the address is refused before anything is sent. In the other rows one
        // request is recorded, even when the network layer repeats it on a closed connection.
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
        // Starts from the limits of the real check and shortens only the idle time, so the test
        // ends after about 300 milliseconds.
        HttpLimits limits = versionCheckLimits();
        limits.idle = std::chrono::milliseconds(300);
        QNetworkAccessManager network;
        ConsoleCapture console;
        // Called without the menu, because the limits can be passed in here.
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
        // The address is offered as text only when no browser could be opened, so it stays empty
        // after a success.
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
        // The text before and inside the body tag is already cut off, so this leaves the content
        // without its markup.
        shown.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        // The name and the "rc" of the version would otherwise match the search for Latin words
        // below.
        shown.remove(QStringLiteral("Quillmere")).remove(QStringLiteral("2.0.0-rc1"));
        // A single Latin letter is allowed; two in a row count as a word.
        const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
        QVERIFY2(!latinWord.match(shown).hasMatch(), qPrintable(latinWord.match(shown).captured()));
        // The words mean source code, compiling and building, which do not belong on a page for
        // people who install the release.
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
        // Stays empty when seam is false, so the menu also has to cope with a missing opener and
        // must not call it.
        std::function<bool(const QUrl &)> openUrl;
        if (seam)
            openUrl = [this](const QUrl &url) {
                opened << url;
                // The opener was asked and reports failure, as on a desktop without a browser.
                return false;
            };
        // Built by hand instead of with menuFor, because the opener itself has to vary here.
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
        // With an opener the page is tried once before the address is offered; without one nothing
        // is recorded.
        QCOMPARE(opened, seam ? QList<QUrl>{page} : QList<QUrl>{});
        QCOMPARE(menu.downloadAddress(), page.toString());
        QCOMPARE(address.size(), 1);
        // The failure is shown by offering the address and not by a notice.
        QVERIFY(fx.notices.history().isEmpty());
        // The next dialog opens without it.
        sync(menu.checkVersion());
        QCOMPARE(menu.downloadAddress(), QString());
        // The first signal came when the address was set, the second when the new check cleared
        // it.
        QCOMPARE(address.size(), 2);
    }

    void twoChecksEachEndOnTheirOwn() {
        ScriptedServer scripted;
        scripted.enqueue(404, "", "text/plain");
        // This version differs from the running one, so the second answer opens the dialog while
        // the 404 leads to a notice.
        scripted.enqueue(200, "0.0.1", "text/plain");
        StoreFixture fx(server.url());
        fx.createStores();
        auto menu = menuFor(fx, kBuildVersion, withPath(scripted.url(), QStringLiteral("/version")));
        QSignalSpy dialog(menu.get(), &MenuViewModel::newVersionFound);
        menu->startVersionCheck();
        // Started while the first check is still waiting for its answer. If a running check
        // blocked a second one, the sum below would stay at 1.
        menu->startVersionCheck();
        // The order in which the two end does not matter, so notices and dialogs are added up.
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
        // Card 7, the last of the eight, shows the running version in place of a description.
        QCOMPARE(menu->cards().at(7).toMap().value(QStringLiteral("subtitle")).toString(), kBuildVersion);
        QCOMPARE(menu->cards().at(0).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("查看和管理个人信息"));
    }

    void aCardOpensItsScreen() {
        StoreFixture fx(server.url());
        fx.createStores();
        // Leaves one screen on the stack, the base for the depth checked at the end.
        fx.navigator.replaceAll(Screens::HomeView);
        auto menu = menuFor(fx, kBuildVersion, {});
        // Stops before the version card, which has no screen to open.
        for (int i = 0; i < MenuViewModel::kVersionCard; ++i) {
            const QString screen = MenuViewModel::cardList().at(i).screen;
            QVERIFY(Screens::isKnown(screen));
            QVERIFY(menu->activate(i));
            QCOMPARE(fx.navigator.top(), screen);
            // Returns to the home screen, so each card starts from the same stack.
            QVERIFY(fx.navigator.pop());
        }
        // The valid indices are 0 to 7. An index on either side is refused and leaves the stack
        // alone, as the depth of 1 confirms.
        QVERIFY(!menu->activate(-1));
        QVERIFY(!menu->activate(8));
        QCOMPARE(fx.navigator.depth(), 1);
    }
};

// The menu is tested through its view model without a window, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestMenu)
#include "tst_menu.moc"
