// What the window shows of work kept for an unreachable task server, in the application's own
// window against a real quillmere-server: the home screen's marks, the screen of refused changes,
// the "all sent" notice, and the presses that need the server (login, registration, the lottery,
// using a reward), which say so and send nothing. The state is set on the real SyncStatus, as
// the outbox sets it.
#include "app_rig.h"
#include "controllers/auth_controller.h"
#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "quick_items.h"
#include "refused_changes_view_model.h"
#include "store_fixture.h"
#include "support/console.h"
#include "support/notice_center.h"
#include "support/screens.h"
#include "sync.h"
#include "sync/sync_status.h"
#include "test_env.h"

#include <QClipboard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QString kUser = QStringLiteral("sync-user");
const QString kPassword = QStringLiteral("pw-sync-user");

// A refused change made at `hour`:00 UTC on the rig's day (the test zone is 8 hours ahead).
RefusedChange refused(const QString &text, const QString &reason, int hour) {
    return {std::nullopt, text, reason, QDateTime(QDate(2026, 12, 14), QTime(hour, 0), Qt::UTC)};
}

} // namespace

class TestSyncUi : public QObject, public WindowDriver {
    Q_OBJECT

    IsolatedHome home;
    ServerAppRig rig;

    SyncStatus &status() { return *rig.app->sync(); }
    // Requests sent to `path` ("/login") since the test began.
    int sentTo(const QByteArray &path) const {
        int n = 0;
        for (const QByteArray &line : rig.network.sent)
            if (line.endsWith(' ' + path))
                ++n;
        return n;
    }
    void type(const QString &fieldName, const QString &text) {
        QQuickItem *field = item(fieldName + QStringLiteral("Input"));
        QVERIFY2(field, qPrintable(fieldName));
        field->forceActiveFocus();
        field->setProperty("text", text);
    }
    // The notice showing says the press needs the server.
    void needsServerShown() {
        QTRY_VERIFY(rig.notices().showing());
        QCOMPARE(rig.notices().text(), SyncStatus::kNeedsServerText);
    }
    void setDark(bool dark) {
        QGuiApplication::setPalette(desktopPalette(dark));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        settle();
    }
    QList<qint64> refusedIds() {
        QList<qint64> ids;
        for (const auto &c : status().refused().items())
            ids << *c->id;
        return ids;
    }
    // The server's own account, read again (points in hundredths, the inventory's names).
    std::pair<qint64, QStringList> serverAccount() {
        sync(rig.todos()->fetchAllTodos());
        QStringList names;
        for (const auto &r : rig.rewards()->rewardItems().items())
            names << *r->name;
        return {rig.todos()->points(), names};
    }

private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QVERIFY2(QFile::exists(LocalTaskServer::binaryPath()), "quillmere-server is not built");
        QVERIFY(rig.taskServer.start());
        rig.build(rig.taskServer.url());
        QVERIFY(sync(rig.auth()->registerUser(kUser, kPassword)));
        openRootWindow(rig);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("loginButton")), 10000);
        settle();
    }

    // While the server is known to be out of reach, login and registration say so at once:
    // nothing is sent, the form stays usable, and the same press works once it is back.
    void loginAndRegistrationNeedTheServer() {
        status().setOffline(true);
        type(QStringLiteral("userNameField"), kUser);
        type(QStringLiteral("passwordField"), kPassword);
        click(QStringLiteral("loginButton"));
        needsServerShown();
        QCOMPARE(sentTo("/login"), 0);
        QVERIFY(item(QStringLiteral("loginButton"))->isEnabled());
        QVERIFY(!rig.auth()->isLoggedIn());
        shot(QStringLiteral("sync_login_offline"));

        // Registration: a complete, valid form, refused before its pause and its request.
        rig.notices().dismiss();
        click(QStringLiteral("registerLinkKey"));
        QTRY_COMPARE(rig.navigator().top(), Screens::RegisterView);
        settle();
        const QString newcomer = QStringLiteral("newcomer");
        type(QStringLiteral("userNameField"), newcomer);
        type(QStringLiteral("passwordField"), QStringLiteral("secret-123"));
        type(QStringLiteral("confirmationField"), QStringLiteral("secret-123"));
        click(QStringLiteral("registerButton"));
        needsServerShown();
        // Longer than the pause before a registration is sent: proof that none is on its way.
        QTest::qWait(1500);
        QCOMPARE(sentTo("/Login/register"), 1); // the account's own, before the test
        QCOMPARE(rig.navigator().top(), Screens::RegisterView);
        QVERIFY(item(QStringLiteral("registerButton"))->isEnabled());
        // The server has no such account.
        status().setOffline(false);
        {
            StoreFixture other(rig.taskServer.url());
            other.createStores();
            QVERIFY(!sync(other.auth->login(newcomer, QStringLiteral("secret-123"))));
        }
        rig.notices().dismiss(); // else Esc closes the notice first
        key(Qt::Key_Escape);
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        settle();

        // Back in reach, the same press logs in.
        rig.notices().dismiss();
        click(QStringLiteral("loginButton"));
        QTRY_VERIFY_WITH_TIMEOUT(
            item(QStringLiteral("homeView")) && item(QStringLiteral("homeView"))->isVisible(), 10000);
        QCOMPARE(sentTo("/login"), 1);
        QVERIFY(rig.auth()->isLoggedIn());
        settle();
    }

    // "离线 · N 项待同步" follows the state; pressing it (mouse, or Tab and Enter) asks a retry.
    void pendingMarkFollowsTheStateAndAsksARetry() {
        QVERIFY(!item(QStringLiteral("syncMark")));
        QSignalSpy retries(&status(), &SyncStatus::retryRequested);

        status().setOffline(true);
        QTRY_VERIFY(item(QStringLiteral("syncMark")));
        QCOMPARE(textOf(QStringLiteral("syncMarkText")), QStringLiteral("离线 · 0 项待同步"));
        status().setPendingCount(3);
        QTRY_COMPARE(textOf(QStringLiteral("syncMarkText")), QStringLiteral("离线 · 3 项待同步"));
        // No refused changes: their mark stays away.
        QVERIFY(!item(QStringLiteral("refusedMark")));

        click(QStringLiteral("syncMarkKey"));
        QTRY_COMPARE(retries.size(), 1);
        QVERIFY(tabTo(QStringLiteral("syncMarkKey")));
        QCOMPARE(item(QStringLiteral("syncMarkKey"))->property("name").toString(),
                 QStringLiteral("离线 · 3 项待同步，立即重试"));
        key(Qt::Key_Return);
        QTRY_COMPARE(retries.size(), 2);

        settle();
        shot(QStringLiteral("sync_mark_light"));
        setDark(true);
        shot(QStringLiteral("sync_mark_dark"));
        setDark(false);

        // In reach again with changes still waiting: the mark stays until they are sent.
        status().setOffline(false);
        QTest::qWait(50); // a turn of the loop for bindings that should not change
        QCOMPARE(textOf(QStringLiteral("syncMarkText")), QStringLiteral("离线 · 3 项待同步"));
        status().setPendingCount(0);
        QTRY_VERIFY(!item(QStringLiteral("syncMark")));
        QCOMPARE(retries.size(), 2);
    }

    // The screen of refused changes: reached from its mark by keyboard, a card per change with
    // its text, reason and local time; copy and remove act on their card; Esc closes it.
    void refusedChangesScreen() {
        status().addRefused(
            refused(QStringLiteral("编辑任务：写周报"), QStringLiteral("任务已在其他设备上删除"), 2));
        status().addRefused(
            refused(QStringLiteral("完成任务：整理书桌"), QStringLiteral("服务器拒绝了这项更改"), 3));
        QTRY_COMPARE(textOf(QStringLiteral("refusedMarkText")), QStringLiteral("2 项更改未能同步"));
        settle();
        shot(QStringLiteral("sync_refused_mark"));

        QVERIFY(tabTo(QStringLiteral("refusedMarkKey")));
        key(Qt::Key_Return);
        QTRY_COMPARE(rig.navigator().top(), Screens::RefusedChangesView);
        settle();
        QCOMPARE(textOf(QStringLiteral("refusedTitle")), QStringLiteral("未能同步的更改"));
        QCOMPARE(textOf(QStringLiteral("refusedText0")), QStringLiteral("编辑任务：写周报"));
        QCOMPARE(textOf(QStringLiteral("refusedReason0")), QStringLiteral("任务已在其他设备上删除"));
        QCOMPARE(textOf(QStringLiteral("refusedTime0")), QStringLiteral("2026-12-14 10:00"));
        QCOMPARE(textOf(QStringLiteral("refusedText1")), QStringLiteral("完成任务：整理书桌"));
        QCOMPARE(textOf(QStringLiteral("refusedTime1")), QStringLiteral("2026-12-14 11:00"));
        // The text can be selected, to copy part of it.
        QVERIFY(item(QStringLiteral("refusedText0"))->property("selectByMouse").toBool());
        shot(QStringLiteral("sync_refused_light"));
        setDark(true);
        shot(QStringLiteral("sync_refused_dark"));
        setDark(false);

        // "复制" puts that card's text on the clipboard and says so.
        QGuiApplication::clipboard()->clear();
        click(QStringLiteral("refusedCopy1"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("完成任务：整理书桌"));
        QCOMPARE(rig.notices().title(), RefusedChangesViewModel::kCopiedTitle);
        rig.notices().dismiss();

        // A third change arrives while the screen is open; a double press on the first card's
        // "移除" removes that card only, though the next one moves up under the pointer.
        status().addRefused(refused(QStringLiteral("新建任务：买牛奶"), QStringLiteral("任务名称过长"), 4));
        QTRY_VERIFY(item(QStringLiteral("refusedCard2")));
        const QList<qint64> before = refusedIds();
        ConsoleCapture console;
        doublePress(QStringLiteral("refusedRemove0"), 50);
        QTRY_COMPARE(refusedIds(), before.mid(1));
        QTest::qWait(300); // room for a second removal, were one on its way
        QCOMPARE(refusedIds(), before.mid(1));
        QVERIFY(console.contains(QStringLiteral("Ignored a removal: the refused changes have just moved")));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QTRY_COMPARE(textOf(QStringLiteral("refusedText0")), QStringLiteral("完成任务：整理书桌"));

        // "全部移除" empties it; the home screen's mark goes with them.
        click(QStringLiteral("refusedRemoveAll"));
        QTRY_VERIFY(status().refused().isEmpty());
        QTRY_VERIFY(item(QStringLiteral("refusedEmpty")));
        key(Qt::Key_Escape);
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        settle();
        QVERIFY(!item(QStringLiteral("refusedMark")));
    }

    // The lottery and a reward's use need the server: offline they say so at once, take no
    // points and remove nothing, and the same presses work once it is back.
    void drawAndUseNeedTheServer() {
        QCOMPARE(sync(rig.rewards()->addPoints(15000)), std::optional<qint64>(15000));
        QVERIFY(
            sync(rig.rewards()->createOrUpdateRewardPool({QStringLiteral("奶茶"), QStringLiteral("散步")})));
        QVERIFY(sync(rig.rewards()->createRewardItem(QStringLiteral("电影"))));
        sync(rig.todos()->fetchAllTodos());
        click(QStringLiteral("tab1"));
        QTRY_VERIFY(item(QStringLiteral("drawButton")));
        QTRY_VERIFY(item(QStringLiteral("inventoryUse")));
        settle();

        status().setOffline(true);
        const qsizetype sentBefore = rig.network.sent.size();
        click(QStringLiteral("drawButton"));
        needsServerShown();
        QObject *lottery = item(QStringLiteral("lotterySection"))->property("viewModel").value<QObject *>();
        QVERIFY(!lottery->property("isSpinning").toBool());
        rig.notices().dismiss();
        click(QStringLiteral("inventoryUse"));
        needsServerShown();
        QVERIFY(rig.network.waitAnswered());
        for (const QByteArray &line : rig.network.sent.mid(sentBefore))
            QVERIFY2(!line.contains("/Reward"), line.constData());
        settle();
        shot(QStringLiteral("sync_draw_offline"));

        status().setOffline(false);
        const auto [points, inventory] = serverAccount();
        QCOMPARE(points, qint64(15000));
        QCOMPARE(inventory, QStringList{QStringLiteral("电影")});

        // The press guard was let go: the same use now goes through.
        rig.notices().dismiss();
        click(QStringLiteral("inventoryUse"));
        QTRY_COMPARE(rig.notices().title(), QStringLiteral("已使用"));
        QCOMPARE(serverAccount().second, QStringList());
    }

    // The outbox's "everything sent" becomes one notice, whichever screen is up.
    void allSentShowsOneNotice() {
        rig.notices().clearHistory();
        QVERIFY(rig.navigator().push(Screens::SettingView));
        settle();
        emit status().allSent();
        QTRY_VERIFY(rig.notices().showing());
        QCOMPARE(rig.notices().text(), SyncStatus::kAllSentText);
        QCOMPARE(rig.notices().history().size(), 1);
        rig.notices().dismiss();
        rig.navigator().back();
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
    }
};

QTEST_MAIN(TestSyncUi)
#include "tst_sync_ui.moc"
