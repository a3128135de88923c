// The reward screens' rules with the real stores against a scripted task server: what each
// button sends, and what a refusal or failure leaves behind.
#include "app_rig.h"
#include "inventory_view_model.h"
#include "lottery_view_model.h"
#include "press_guard.h"
#include "reward_pool_view_model.h"
#include "reward_rules.h"
#include "scripted_server.h"
#include "support/console.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

class CountingVibrator final : public Vibrator {
public:
    QList<int> taps;
    bool hasVibrator() override { return true; }
    void vibrate(int durationMs) override { taps << durationMs; }
};

QByteArray poolJson(const QStringList &rewards) {
    return QJsonDocument(QJsonObject{{u"id"_qs, 1}, {u"rewards"_qs, QJsonArray::fromStringList(rewards)}, {u"owner"_qs, 1}})
        .toJson(QJsonDocument::Compact);
}

QByteArray itemJson(const QString &name, qint64 id) {
    return QJsonDocument(QJsonObject{{u"name"_qs, name}, {u"id"_qs, id}, {u"level"_qs, 0}, {u"owner"_qs, 1}})
        .toJson(QJsonDocument::Compact);
}

std::shared_ptr<RewardItem> item(const QString &name, qint64 id) {
    auto r = std::make_shared<RewardItem>();
    r->name = name;
    r->id = id;
    return r;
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

class TestRewardViewModels : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<AppRig> rig;
    CountingVibrator vibrator;
    std::unique_ptr<VibrationService> vibration;
    Mt19937Random drawRandom{42};

    ScreenServices services() {
        ScreenServices s = rig->app->screens();
        s.random = &drawRandom;
        s.vibration = vibration.get();
        return s;
    }
    QList<ScriptedServer::Request> requests(const QByteArray &method) const {
        QList<ScriptedServer::Request> out;
        for (const auto &r : server->requests())
            if (r.method == method)
                out << r;
        return out;
    }
    // A lottery ready to draw from `lines`, at a cost of 10 points.
    std::unique_ptr<LotteryViewModel> lottery(const QStringList &lines, qint64 balance) {
        rig->rewards()->setRewardPool(RewardPool{1, lines, 1});
        rig->app->settings()->setLotteryPoints(10);
        rig->todos()->setPoints(balance);
        return std::make_unique<LotteryViewModel>(services());
    }

private slots:
    void initTestCase() {
    }
    void init() {
        server = std::make_unique<ScriptedServer>();
        rig = std::make_unique<AppRig>();
        rig->build(server->url());
        vibration = std::make_unique<VibrationService>(rig->app->settings(), &vibrator);
        vibrator.taps.clear();
        drawRandom = Mt19937Random(42);
    }
    void cleanup() {
        vibration.reset();
        rig.reset();
        server.reset();
    }

    // ---- the lottery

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

    // ---- the inventory

    void useRemovesOnlyTheFirstOfItsGroup() {
        rig->rewards()->rewardItems().replaceAll({item(u"A"_qs, 1), item(u"B"_qs, 2), item(u"A"_qs, 3)});
        InventoryViewModel vm(services());
        QCOMPARE(vm.total(), 3);
        QCOMPARE(vm.heading(), u"MY INVENTORY (3)"_qs);
        QCOMPARE(vm.groups().size(), 2);
        QCOMPARE(vm.groups()[0].toMap().value(u"count"_qs).toInt(), 2);

        server->enqueue(204, "");
        vm.useReward(0);
        QCOMPARE(vibrator.taps, QList<int>{VibrationService::kTapMs});
        QTRY_COMPARE(rig->notices().history().size(), 1);
        QCOMPARE(requests("DELETE")[0].target, QByteArray("/Reward/1"));
        QCOMPARE(rig->notices().history()[0].title, u"已使用"_qs);
        QCOMPARE(rig->notices().history()[0].text, u"享受你的 \"A\" 吧！"_qs);
        // The second A is now the first item of its name: B leads, A shows x1.
        QCOMPARE(vm.total(), 2);
        QCOMPARE(vm.groups()[0].toMap().value(u"name"_qs).toString(), u"B"_qs);
        QCOMPARE(vm.groups()[1].toMap().value(u"name"_qs).toString(), u"A"_qs);
        QCOMPARE(vm.groups()[1].toMap().value(u"count"_qs).toInt(), 1);
        QCOMPARE(*rig->rewards()->rewardItems().at(1)->id, 3);

        // Refused: the inventory as it was, and the notice says the reward was not used.
        QTest::qWait(PressGuard::interval()); // the cards have just moved
        server->enqueue(500, "");
        vm.useReward(0, u"B"_qs);
        QTRY_COMPARE(rig->notices().history().size(), 2);
        QCOMPARE(rig->notices().history()[1].title, InventoryViewModel::kNotUsedTitle);
        QCOMPARE(rig->notices().history()[1].text, u"\"B\" 没有使用，请稍后重试"_qs);
        QCOMPARE(vm.total(), 2);
    }

    // A double press on a card's button acts once, on the card pressed: the second press comes
    // while the first is on its way, or lands on the card that moved into its place.
    void doublePressActsOnThePressedCardOnce_data() {
        QTest::addColumn<bool>("use");
        QTest::addColumn<int>("answerDelayMs");
        QTest::newRow("delete, second press while on its way") << false << 300;
        QTest::newRow("delete, second press on the card that moved up") << false << 0;
        QTest::newRow("use, second press while on its way") << true << 300;
        QTest::newRow("use, second press on the card that moved up") << true << 0;
    }
    void doublePressActsOnThePressedCardOnce() {
        QFETCH(bool, use);
        QFETCH(int, answerDelayMs);
        QList<std::shared_ptr<RewardItem>> items;
        const QStringList names{u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs, u"E"_qs, u"F"_qs, u"G"_qs};
        const QList<qint64> ids{1, 2, 3, 5, 6, 7, 8};
        for (int i = 0; i < names.size(); ++i)
            items << item(names[i], ids[i]);
        rig->rewards()->rewardItems().replaceAll(items);
        InventoryViewModel vm(services());
        server->setHandler([answerDelayMs](const ScriptedServer::Request &) {
            ScriptedServer::Response response;
            response.status = 204;
            response.headDelayMs = answerDelayMs;
            return response;
        });
        // Each press passes what its card showed when it was pressed.
        const auto press = [&] {
            const QString shown = vm.groups()[1].toMap().value(u"name"_qs).toString();
            use ? vm.useReward(1, shown) : vm.deleteReward(1, shown);
        };
        press();
        QTest::qWait(50); // a double press: the gap is the subject
        if (answerDelayMs == 0)
            QTRY_COMPARE(vm.total(), 6); // the first was stored at once: C is in B's place
        press();
        QTRY_COMPARE(vm.total(), 6);
        QTest::qWait(answerDelayMs + 100); // room for a second delete, were one on its way
        QCOMPARE(requests("DELETE").size(), 1);
        QCOMPARE(requests("DELETE")[0].target, QByteArray("/Reward/2"));
        QList<qint64> left;
        for (const auto &r : rig->rewards()->rewardItems().items())
            left << *r->id;
        QCOMPARE(left, QList<qint64>({1, 3, 5, 6, 7, 8}));
        QCOMPARE(rig->notices().history().size(), use ? 1 : 0);

        // A press on a card that shows another reward than the one pressed does nothing; a
        // deliberate press once the cards have settled acts.
        vm.deleteReward(1, u"B"_qs);
        QTest::qWait(PressGuard::interval()); // a deliberate press comes this long after
        vm.deleteReward(1, u"C"_qs);
        QTRY_COMPARE(requests("DELETE").size(), 2);
        QCOMPARE(requests("DELETE")[1].target, QByteArray("/Reward/3"));
    }

    void deleteTakesOneItemWithoutANotice() {
        rig->rewards()->rewardItems().replaceAll({item(u"A"_qs, 1), item(u"A"_qs, 3)});
        InventoryViewModel vm(services());
        server->enqueue(204, "");
        vm.deleteReward(0);
        QTRY_COMPARE(vm.total(), 1);
        QCOMPARE(requests("DELETE")[0].target, QByteArray("/Reward/1"));
        QCOMPARE(vm.groups()[0].toMap().value(u"count"_qs).toInt(), 1);
        QVERIFY(rig->notices().history().isEmpty());
        QVERIFY(vibrator.taps.isEmpty());
        // Its count just changed under the pointer: the second press of a double press does nothing.
        vm.deleteReward(0, u"A"_qs);
        QTest::qWait(100); // room for a request, were one on its way
        QCOMPARE(requests("DELETE").size(), 1);
        QCOMPARE(vm.total(), 1);
    }

    // ---- the pool editor

    void addSendsTheTypedLinesAfterThePool_data() {
        QTest::addColumn<QStringList>("pool");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("no pool yet") << QStringList{} << u"  看电影\n\n 散步 \n"_qs
                                     << QStringList{u"  看电影"_qs, u" 散步 "_qs};
        QTest::newRow("after the pool, duplicates kept")
            << QStringList{u"奶茶"_qs} << u"奶茶"_qs << QStringList{u"奶茶"_qs, u"奶茶"_qs};
    }
    void addSendsTheTypedLinesAfterThePool() {
        QFETCH(QStringList, pool);
        QFETCH(QString, text);
        QFETCH(QStringList, sent);
        if (!pool.isEmpty())
            rig->rewards()->setRewardPool(RewardPool{1, pool, 1});
        RewardPoolViewModel vm(services());
        QSignalSpy added(&vm, &RewardPoolViewModel::added);
        server->enqueue(200, poolJson(sent));
        QVERIFY(vm.add(text));
        QVERIFY(vm.saving());
        QVERIFY(!vm.add(u"more"_qs)); // one edit at a time
        QTRY_COMPARE(added.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(requests("POST")[0].body).object();
        QCOMPARE(body.value(u"rewards"_qs).toVariant().toStringList(), sent);
        QCOMPARE(requests("POST").size(), 1);
        QCOMPARE(vm.lines(), sent);
        QVERIFY(!vm.saving());
    }

    void blankTextSendsNothing() {
        RewardPoolViewModel vm(services());
        QVERIFY(!vm.add(u" \n  \n"_qs));
        QVERIFY(!vm.add(QString()));
        QTest::qWait(100); // room for a request, were one on its way
        QVERIFY(server->requests().isEmpty());
    }

    void refusedAddKeepsTheText() {
        rig->rewards()->setRewardPool(RewardPool{1, {u"奶茶"_qs}, 1});
        RewardPoolViewModel vm(services());
        QSignalSpy added(&vm, &RewardPoolViewModel::added);
        server->enqueue(500, "");
        QVERIFY(vm.add(u"电影"_qs));
        QTRY_VERIFY(!vm.saving());
        QCOMPARE(added.size(), 0); // the field keeps the text
        QCOMPARE(vm.lines(), QStringList{u"奶茶"_qs});
        QCOMPARE(rig->notices().history().size(), 1);
        QCOMPARE(rig->notices().history()[0].title, RewardPoolViewModel::kNotSavedTitle);
    }

    void removingTheSecondOfTwoEqualLines() {
        rig->rewards()->setRewardPool(RewardPool{1, {u"a"_qs, u"b"_qs, u"a"_qs}, 1});
        RewardPoolViewModel vm(services());
        server->enqueue(200, poolJson({u"a"_qs, u"b"_qs}));
        vm.removeLine(2);
        QTRY_COMPARE(vm.lines(), (QStringList{u"a"_qs, u"b"_qs}));
        const QJsonObject body = QJsonDocument::fromJson(requests("POST")[0].body).object();
        QCOMPARE(body.value(u"rewards"_qs).toVariant().toStringList(), (QStringList{u"a"_qs, u"b"_qs}));
        vm.removeLine(5); // no such row
        QTest::qWait(50); // room for a request, were one on its way
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(rig->notices().history().isEmpty());
    }
};

QTEST_MAIN(TestRewardViewModels)
#include "tst_reward_view_models.moc"
