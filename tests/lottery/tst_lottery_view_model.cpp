// The lottery's view model with the real stores against a scripted task server: what a draw
// sends, and what a refusal or failure leaves behind.
#include "lottery_view_model.h"
#include "reward_rules.h"
#include "reward_screens_fixture.h"
#include "support/console.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

QByteArray itemJson(const QString &name, qint64 id) {
    return QJsonDocument(QJsonObject{{u"name"_qs, name}, {u"id"_qs, id}, {u"level"_qs, 0}, {u"owner"_qs, 1}})
        .toJson(QJsonDocument::Compact);
}

// The account as the server sends it, with `points` hundredths on the balance.
QByteArray bundleWithBalance(qint64 points) {
    const QJsonObject user{{u"id"_qs, 1},         {u"name"_qs, u"u"_qs},
                           {u"createTime"_qs, u"2026-12-01T08:00:00.000000"_qs},
                           {u"focusItemId"_qs, -1}, {u"lastFocusTime"_qs, u"2026-12-01T08:00:00.000000"_qs},
                           {u"points"_qs, points}};
    return QJsonDocument(QJsonObject{{u"user"_qs, user}, {u"items"_qs, QJsonArray()},
                                     {u"time"_qs, u"2026-12-14T10:00:00.000000"_qs}})
        .toJson(QJsonDocument::Compact);
}

const QStringList kSevenLines{u"奶茶"_qs, u"电影"_qs, u"散步"_qs, u"游戏"_qs, u"睡懒觉"_qs, u"蛋糕"_qs, u"音乐"_qs};

} // namespace

class TestLotteryViewModel : public QObject, RewardScreensFixture {
    Q_OBJECT

    // A lottery ready to draw from `lines`, at a cost of 10 points.
    std::unique_ptr<LotteryViewModel> lottery(const QStringList &lines, qint64 balance) {
        rig->rewards()->setRewardPool(RewardPool{1, lines, 1});
        rig->app->settings()->setLotteryPoints(10);
        rig->todos()->setPoints(balance);
        return std::make_unique<LotteryViewModel>(services());
    }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void drawNeedsTheWholeCost_data() {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<bool>("draws");
        QTest::newRow("9.99 points") << qint64(999) << false;
        QTest::newRow("10 points") << qint64(1000) << true;
    }

    void drawNeedsTheWholeCost() {
        QFETCH(qint64, balance);
        QFETCH(bool, draws);
        auto vm = lottery(kSevenLines, balance);
        QCOMPARE(vm->buttonText(), u"试试手气 (-10)"_qs);
        ScriptedServer::Response silent;
        silent.neverAnswer = true;
        server->enqueue(silent);
        vm->startLottery();
        QCOMPARE(vm->isSpinning(), draws);
        if (draws) {
            QTRY_COMPARE(requests("POST").size(), 1);
            QCOMPARE(requests("POST")[0].target, QByteArray("/Reward/points/deduct"));
            QCOMPARE(requests("POST")[0].body, QByteArray("1000"));
            QVERIFY(rig->notices().history().isEmpty());
        } else {
            QCOMPARE(rig->notices().history().size(), 1);
            QCOMPARE(rig->notices().history()[0].title, u"积分不足"_qs);
            QCOMPARE(rig->notices().history()[0].text, u"需要 10 积分"_qs);
            QCOMPARE(rig->notices().history()[0].style.textColor, 0xFFB71C1Cu);
            QTest::qWait(100); // room for a request, were one on its way
            QVERIFY(server->requests().isEmpty());
        }
    }

    // The winner is drawn once the points are taken, before the wheel moves; the wheel stops on
    // it, a second press meanwhile does nothing, and the prize is stored before it is shown.
    void drawShowsTheLineDrawnBeforeTheSpin() {
        auto vm = lottery(kSevenLines, 5000);
        QCOMPARE(vm->displayItems().size(), 63);
        QSignalSpy spins(vm.get(), &LotteryViewModel::spinRequested);
        QSignalSpy results(vm.get(), &LotteryViewModel::resultReady);
        Mt19937Random twin(42);
        const QString winner = kSevenLines.at(twin.nextInt(0, 6));
        const int expected = rewardrules::stoppingIndex(vm->displayItems(), 0 + 50 + int(twin.nextInt(0, 19)), winner);

        server->enqueue(200, "4000", "text/plain");
        vm->startLottery();
        QTRY_COMPARE(spins.size(), 1);
        QCOMPARE(spins[0][0].toInt(), expected);
        QCOMPARE(spins[0][1].toInt(), 4000);
        QCOMPARE(vm->displayItems().at(expected), winner);
        QVERIFY(expected >= 50);
        QCOMPARE(rig->todos()->points(), 4000);
        QCOMPARE(vm->balanceText(), u"当前积分: 40"_qs);

        vm->startLottery(); // while the wheel turns
        QTest::qWait(100); // room for a request, were one on its way
        QCOMPARE(requests("POST").size(), 1);
        QVERIFY(vm->isSpinning());

        server->enqueue(201, itemJson(winner, 31));
        vm->spinFinished();
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results[0][0].toString(), winner);
        QCOMPARE(results[0][1].toBool(), true);
        QCOMPARE(vm->wheelIndex(), expected);
        QVERIFY(!vm->isSpinning());
        QCOMPARE(rig->rewards()->rewardItems().size(), 1);
        QCOMPARE(*rig->rewards()->rewardItems().at(0)->name, winner);
        const QJsonObject sent = QJsonDocument::fromJson(requests("POST")[1].body).object();
        QCOMPARE(sent.value(u"name"_qs).toString(), winner);
        vm->resultClosed();
        QVERIFY(rig->notices().history().isEmpty());
    }

    // After a stop beyond the middle, the next draw first jumps to the same line in the first
    // repetition, then turns at least 50 items from there.
    void drawJumpsBackFromBeyondTheMiddle() {
        auto vm = lottery(kSevenLines, 5000);
        vm->setWheelIndex(50); // "散步" (50 % 7 = 1 is "电影"): any item past 31.5
        QSignalSpy jumps(vm.get(), &LotteryViewModel::jumpRequested);
        QSignalSpy spins(vm.get(), &LotteryViewModel::spinRequested);
        server->enqueue(200, "4000", "text/plain");
        vm->startLottery();
        QTRY_COMPARE(spins.size(), 1);
        QCOMPARE(jumps.size(), 1);
        QCOMPARE(jumps[0][0].toInt(), 1);
        QCOMPARE(vm->displayItems().at(1), vm->displayItems().at(50));
        QVERIFY(spins[0][0].toInt() >= 1 + 50);
        QVERIFY(spins[0][0].toInt() < 63);
    }

    void refusedDeductionChangesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("title");
        QTest::newRow("too few points on the server") << 400 << u"积分不足"_qs;
        // The server's balance, read again, shows the points were not taken.
        QTest::newRow("server error") << 500 << TodoController::kNetworkTitle;
    }

    void refusedDeductionChangesNothing() {
        QFETCH(int, status);
        QFETCH(QString, title);
        auto vm = lottery(kSevenLines, 5000);
        QSignalSpy spins(vm.get(), &LotteryViewModel::spinRequested);
        QSignalSpy results(vm.get(), &LotteryViewModel::resultReady);
        server->enqueue(status, "");
        if (status != 400)
            server->enqueue(200, bundleWithBalance(5000));
        vm->startLottery();
        QVERIFY(vm->isSpinning());
        QTRY_VERIFY(!vm->isSpinning()); // the button is usable again at once
        QCOMPARE(rig->notices().history().size(), 1);
        QCOMPARE(rig->notices().history()[0].title, title);
        QCOMPARE(rig->todos()->points(), 5000);
        QCOMPARE(spins.size(), 0);
        QCOMPARE(results.size(), 0);
        QCOMPARE(vm->wheelIndex(), 0);

        // And the next press draws.
        server->enqueue(200, "4000", "text/plain");
        vm->startLottery();
        QTRY_COMPARE(spins.size(), 1);
    }

    // A deduction whose answer never came (a server slower than the limit) may have happened:
    // the server's balance, read again, tells whether the draw goes on, or says what happened.
    // No points are taken without a prize or a clear account of it.
    void deductionWithoutAnAnswer_data() {
        QTest::addColumn<QByteArray>("balanceAnswer"); // empty: that read fails too
        QTest::addColumn<bool>("draws");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("taken: the draw goes on") << bundleWithBalance(4000) << true << QString() << QString();
        QTest::newRow("not taken") << bundleWithBalance(5000) << false << TodoController::kNetworkTitle
                                   << LotteryViewModel::kNotDeductedText;
        QTest::newRow("balance moved otherwise") << bundleWithBalance(3000) << false << LotteryViewModel::kUnknownTitle
                                                 << LotteryViewModel::kUnknownText;
        QTest::newRow("balance unreadable") << QByteArray() << false << LotteryViewModel::kUnknownTitle
                                            << LotteryViewModel::kUnknownText;
    }

    void deductionWithoutAnAnswer() {
        QFETCH(QByteArray, balanceAnswer);
        QFETCH(bool, draws);
        QFETCH(QString, title);
        QFETCH(QString, text);
        HttpLimits limits;
        limits.idle = std::chrono::milliseconds(300);
        rig->app->server()->setLimits(limits);
        auto vm = lottery({u"奶茶"_qs}, 5000);
        QSignalSpy spins(vm.get(), &LotteryViewModel::spinRequested);
        QSignalSpy results(vm.get(), &LotteryViewModel::resultReady);
        ScriptedServer::Response silent;
        silent.neverAnswer = true;
        server->enqueue(silent);
        if (balanceAnswer.isEmpty())
            server->enqueue(silent);
        else
            server->enqueue(200, balanceAnswer);
        server->enqueue(201, itemJson(u"奶茶"_qs, 9));
        vm->startLottery();
        if (draws) {
            QTRY_COMPARE(spins.size(), 1);
            vm->spinFinished();
            QTRY_COMPARE(results.size(), 1);
            QCOMPARE(results[0][0].toString(), u"奶茶"_qs);
            QCOMPARE(results[0][1].toBool(), true);
            QCOMPARE(rig->rewards()->rewardItems().size(), 1);
            QVERIFY(rig->notices().history().isEmpty());
            QCOMPARE(rig->todos()->points(), 4000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!vm->isSpinning(), 5000);
            QCOMPARE(results.size(), 0);
            QCOMPARE(rig->notices().history().size(), 1);
            QCOMPARE(rig->notices().history()[0].title, title);
            QCOMPARE(rig->notices().history()[0].text, text);
            // The balance on screen is the server's, when it could be read.
            QCOMPARE(rig->todos()->points(), balanceAnswer.isEmpty() ? 5000 : (balanceAnswer.contains("3000") ? 3000 : 5000));
        }
    }

    // A cost whose points do not fit in 64 bits (taken before this was refused) never draws and
    // never charges: it can never be paid.
    void costBeyondThePointsRangeNeverDraws() {
        auto vm = lottery(kSevenLines, std::numeric_limits<qint64>::max());
        rig->app->settings()->setLotteryPoints(184467440737095517LL);
        QCOMPARE(vm->buttonText(), u"试试手气 (-184467440737095517)"_qs);
        vm->startLottery();
        QVERIFY(!vm->isSpinning());
        QCOMPARE(rig->notices().history().size(), 1);
        QCOMPARE(rig->notices().history()[0].title, LotteryViewModel::kInsufficientTitle);
        QTest::qWait(100); // room for a request, were one on its way
        QVERIFY(server->requests().isEmpty());
        QVERIFY(rewardrules::affords(100 * rewardrules::kMaxCost, rewardrules::kMaxCost));
        QVERIFY(!rewardrules::affords(std::numeric_limits<qint64>::max(), rewardrules::kMaxCost + 1));
        QVERIFY(!rewardrules::affords(0, -1));
    }

    void refusedPrizeIsStillShown() {
        auto vm = lottery({u"奶茶"_qs}, 5000);
        QCOMPARE(vm->displayItems().size(), 60);
        QSignalSpy spins(vm.get(), &LotteryViewModel::spinRequested);
        QSignalSpy results(vm.get(), &LotteryViewModel::resultReady);
        ConsoleCapture console;
        server->enqueue(200, "4000", "text/plain");
        vm->startLottery();
        QTRY_COMPARE(spins.size(), 1);
        server->enqueue(500, "");
        vm->spinFinished();
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results[0][0].toString(), u"奶茶"_qs);
        QCOMPARE(results[0][1].toBool(), false);
        QVERIFY(!vm->isSpinning());
        QCOMPARE(rig->rewards()->rewardItems().size(), 0);
        QCOMPARE(rig->todos()->points(), 4000); // spent, not refunded
        // Told once the dialog has closed, where the notice is seen; once.
        QVERIFY(rig->notices().history().isEmpty());
        vm->resultClosed();
        vm->resultClosed();
        QCOMPARE(rig->notices().history().size(), 1);
        QCOMPARE(rig->notices().history()[0].title, LotteryViewModel::kNotStoredTitle);
        QVERIFY(rig->notices().history()[0].text.contains(u"奶茶"_qs));
        QVERIFY(console.contains(u"Error creating reward item: Exception: Failed to create reward item"_qs));
    }

    void prizeOfAClosedScreenIsStored() {
        auto vm = lottery({u"奶茶"_qs, u"电影"_qs}, 5000);
        QSignalSpy spins(vm.get(), &LotteryViewModel::spinRequested);
        server->enqueue(200, "4000", "text/plain");
        vm->startLottery();
        QTRY_COMPARE(spins.size(), 1);
        const QString winner = vm->displayItems().at(spins[0][0].toInt());
        server->enqueue(201, itemJson(winner, 8));
        vm.reset(); // the page closes while the wheel turns
        QTRY_COMPARE(rig->rewards()->rewardItems().size(), 1);
        QCOMPARE(*rig->rewards()->rewardItems().at(0)->name, winner);
    }

    void wheelFollowsThePool() {
        auto vm = lottery({}, 5000);
        QVERIFY(!vm->hasPool());
        vm->startLottery(); // nothing to draw from
        QVERIFY(!vm->isSpinning());
        QSignalSpy changed(vm.get(), &LotteryViewModel::displayItemsChanged);
        rig->rewards()->setRewardPool(RewardPool{1, {u"a"_qs, u"b"_qs}, 1});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(vm->displayItems().size(), 60);
        vm->setWheelIndex(59);
        rig->rewards()->setRewardPool(RewardPool{1, kSevenLines.mid(0, 1), 1});
        QCOMPARE(vm->displayItems().size(), 60);
        rig->rewards()->setRewardPool(std::nullopt);
        QVERIFY(!vm->hasPool());
        QCOMPARE(vm->wheelIndex(), 0);
    }
};

QTEST_MAIN(TestLotteryViewModel)
#include "tst_lottery_view_model.moc"
