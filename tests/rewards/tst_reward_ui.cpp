// The reward page, the pool editor and the lottery in the application's own window, against a
// real task server: the pool filled by typing, a line swiped away, a draw paid for on the
// server, the prize shown, put into the inventory and used.
#include "app_rig.h"
#include "quick_items.h"
#include "support/screens.h"
#include "sync.h"
#include "test_env.h"
#include "window_setting.h"

#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

class TestRewardUi : public QObject, public WindowDriver {
    Q_OBJECT

    IsolatedHome home;
    ServerAppRig rig;
    int poolRows() {
        int rows = 0;
        for (QQuickItem *i : allItems(window))
            if (i->objectName().startsWith(u"poolRow") && i->isVisible())
                ++rows;
        return rows;
    }
    // Types as an input method does for Chinese text: each line committed, Enter between lines.
    void type(const QStringList &lines) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(window, Qt::Key_Return);
            QInputMethodEvent commit;
            commit.setCommitString(lines.at(i));
            QGuiApplication::sendEvent(window->activeFocusItem(), &commit);
        }
    }

private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QVERIFY2(QFile::exists(LocalTaskServer::binaryPath()), "quillmere-server is not built");
        QVERIFY(rig.start(QStringLiteral("reward-user"), /*systemClock=*/true));
        // 150 points on the server, enough for two draws at the default cost.
        const std::optional<qint64> balance = sync(rig.rewards()->addPoints(15000));
        QCOMPARE(balance, std::optional<qint64>(15000));
        sync(rig.todos()->fetchAllTodos());
        QCOMPARE(rig.todos()->points(), 15000);
        QCOMPARE(rig.app->settings()->lotteryPoints(), 50);

        openRoot(rig);
        QVERIFY(window);
    }

    void fillThePoolDrawAndUseThePrize() {
        // The reward tab of a new account: nothing won, no pool.
        click(QStringLiteral("tab1"));
        QTRY_VERIFY(item(QStringLiteral("setUpPool")));
        QVERIFY(item(QStringLiteral("inventoryEmpty")));
        QVERIFY(!item(QStringLiteral("inventoryHeading")));
        QVERIFY(!item(QStringLiteral("drawButton")));
        shot(QStringLiteral("reward_empty"));

        // "请先设置奖池" opens the editor, empty.
        click(QStringLiteral("setUpPool"));
        QTRY_COMPARE(rig.navigator().top(), Screens::RewardPoolTab);
        settle();
        QTRY_VERIFY(item(QStringLiteral("poolEmpty")));
        shot(QStringLiteral("reward_pool_empty"));

        // Four lines typed, Enter between them; one press adds them all, in order.
        click(QStringLiteral("poolInput"));
        QTRY_VERIFY(window->activeFocusItem() == item(QStringLiteral("poolInput")));
        type({QStringLiteral("奶茶"), QStringLiteral("看一部电影"), QStringLiteral("散步半小时"), QStringLiteral("奶茶")});
        QCOMPARE(textOf(QStringLiteral("poolInput")), QStringLiteral("奶茶\n看一部电影\n散步半小时\n奶茶"));
        shot(QStringLiteral("reward_pool_typing"));
        click(QStringLiteral("poolAdd"));
        QTRY_COMPARE(rig.rewards()->poolRewards(),
                     (QStringList{u"奶茶"_qs, u"看一部电影"_qs, u"散步半小时"_qs, u"奶茶"_qs}));
        QTRY_COMPARE(poolRows(), 4);
        QCOMPARE(textOf(QStringLiteral("poolInput")), QString());
        settle();
        shot(QStringLiteral("reward_pool_filled"));

        // The last row, swiped part of the way: the pale red ground shows; let go past a third
        // of the width and the line (the second "奶茶", not the first) goes.
        QQuickItem *last = item(QStringLiteral("poolRow3"));
        QVERIFY(last);
        const QPoint from = centreOf(last);
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(window, from - QPoint(i * 20, 0), 10);
        shot(QStringLiteral("reward_pool_swiping"));
        QTest::mouseMove(window, from - QPoint(260, 0), 10);
        QTest::mouseRelease(window, Qt::LeftButton, {}, from - QPoint(260, 0), 10);
        QTRY_COMPARE(rig.rewards()->poolRewards(), (QStringList{u"奶茶"_qs, u"看一部电影"_qs, u"散步半小时"_qs}));
        QTRY_COMPARE(poolRows(), 3);

        // Back on the reward page the wheel holds the pool.
        click(QStringLiteral("poolBack"));
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        settle();
        QTRY_VERIFY(item(QStringLiteral("drawButton")));
        QCOMPARE(textOf(QStringLiteral("drawLabel")), QStringLiteral("试试手气 (-50)"));
        QCOMPARE(textOf(QStringLiteral("pointsLine")), QStringLiteral("当前积分: 150"));
        QCOMPARE(item(QStringLiteral("lotteryWheel"))->property("items").toStringList().size(), 60);

        // Turned by hand, the wheel comes to rest on a whole item and nothing is drawn.
        QQuickItem *wheel = item(QStringLiteral("lotteryWheel"));
        const qsizetype requestsBefore = rig.network.sent.size();
        const QPoint middle = centreOf(wheel);
        dragMouse(window, middle, middle - QPoint(0, 130), 10);
        QObject *lottery = item(QStringLiteral("lotterySection"))->property("viewModel").value<QObject *>();
        QTRY_VERIFY(lottery->property("wheelIndex").toInt() > 0);
        QCOMPARE(wheel->property("position").toDouble(), double(lottery->property("wheelIndex").toInt()));
        QCOMPARE(rig.network.sent.size(), requestsBefore);
        QCOMPARE(rig.todos()->points(), 15000);

        // A draw: the points are taken on the server, the wheel turns for four seconds.
        click(QStringLiteral("drawButton"));
        QTRY_VERIFY(item(QStringLiteral("drawBusy")));
        QTRY_COMPARE(rig.todos()->points(), 10000);
        QTRY_VERIFY(wheel->property("position").toDouble() >= 10); // well into its turn
        shotAsIs(QStringLiteral("reward_spinning"));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("prizeText")), 8000);
        waitStill(); // the dialog's entrance
        const QString prize = textOf(QStringLiteral("prizeText"));
        QVERIFY2(QStringList({u"奶茶"_qs, u"看一部电影"_qs, u"散步半小时"_qs}).contains(prize), qPrintable(prize));
        // The wheel came to rest on the prize.
        const double position = wheel->property("position").toDouble();
        QCOMPARE(position, std::round(position));
        QCOMPARE(wheel->property("items").toStringList().at(int(position)), prize);
        QVERIFY(position >= 50);
        shot(QStringLiteral("reward_result"));

        click(QStringLiteral("keepPrize"));
        QTRY_VERIFY(!item(QStringLiteral("prizeText")));
        QTRY_COMPARE(textOf(QStringLiteral("inventoryHeading")), QStringLiteral("MY INVENTORY (1)"));
        QCOMPARE(textOf(QStringLiteral("inventoryName")), prize);
        QCOMPARE(textOf(QStringLiteral("inventoryBadge")), QStringLiteral("x1"));
        QCOMPARE(textOf(QStringLiteral("pointsLine")), QStringLiteral("当前积分: 100"));
        settle();
        shot(QStringLiteral("reward_page"));

        // What the server holds: the balance less the cost, the prize in the inventory.
        sync(rig.todos()->fetchAllTodos());
        QCOMPARE(rig.todos()->points(), 10000);
        QCOMPARE(rig.rewards()->rewardItems().size(), 1);
        QCOMPARE(*rig.rewards()->rewardItems().at(0)->name, prize);

        // Using the prize takes it out of the inventory, on the server too.
        click(QStringLiteral("inventoryUse"));
        QTRY_VERIFY(rig.notices().showing());
        QCOMPARE(rig.notices().title(), QStringLiteral("已使用"));
        QCOMPARE(rig.notices().text(), QStringLiteral("享受你的 \"") + prize + QStringLiteral("\" 吧！"));
        QTRY_VERIFY(item(QStringLiteral("inventoryEmpty")));
        settle();
        shot(QStringLiteral("reward_used"));
        sync(rig.todos()->fetchAllTodos());
        QCOMPARE(rig.rewards()->rewardItems().size(), 0);
    }

    // A double press on a card's delete, 50 ms apart, removes that card's reward only, on screen
    // and on the server, although the next card moves up under the pointer meanwhile.
    void doublePressOnDeleteRemovesOneReward() {
        for (const QString &name : {QStringLiteral("奶茶"), QStringLiteral("电影"), QStringLiteral("散步")})
            QVERIFY(sync(rig.rewards()->createRewardItem(name)));
        QTRY_COMPARE(textOf(QStringLiteral("inventoryHeading")), QStringLiteral("MY INVENTORY (3)"));
        settle();
        QQuickItem *second = item(QStringLiteral("inventoryCard1"));
        QVERIFY(second);
        QQuickItem *remove = nullptr;
        for (QQuickItem *i : allItems(second))
            if (i->objectName() == u"inventoryDelete")
                remove = i;
        QVERIFY(remove);
        const QPoint at = centreOf(remove);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(50); // a double press: the gap is the subject
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(textOf(QStringLiteral("inventoryHeading")), QStringLiteral("MY INVENTORY (2)"));
        QTest::qWait(500); // room for a second delete, were one on its way
        sync(rig.app->undo()->commitPending()); // sent once "撤销" is no longer offered
        sync(rig.todos()->fetchAllTodos());
        QStringList left;
        for (const auto &r : rig.rewards()->rewardItems().items())
            left << *r->name;
        QCOMPARE(left, QStringList({QStringLiteral("奶茶"), QStringLiteral("散步")}));
    }
};

QTEST_MAIN(TestRewardUi)
#include "tst_reward_ui.moc"
