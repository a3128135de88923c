// The reward screens' rules with the real stores against a scripted task server: what each
// button sends, and what a refusal or failure leaves behind.
#include "app_rig.h"
#include "inventory_view_model.h"
#include "lottery_view_model.h"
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

const QStringList kSevenLines{u"奶茶"_qs, u"电影"_qs, u"散步"_qs, u"游戏"_qs, u"睡懒觉"_qs, u"蛋糕"_qs, u"音乐"_qs};

} // namespace

class TestRewardViewModels : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<AppRig> rig;
    CountingVibrator vibrator;
    std::unique_ptr<VibrationService> vibration;
    Mt19937Random drawRandom{42};

    RewardScreenServices services() {
        auto s = RewardScreenServices::of(*rig->app);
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
        qputenv("TZ", "Asia/Shanghai");
        tzset();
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
            QTest::qWait(100);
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
        QTest::qWait(100);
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
        QTest::newRow("server error") << 500 << TodoController::kNetworkTitle;
    }
    void refusedDeductionChangesNothing() {
        QFETCH(int, status);
        QFETCH(QString, title);
        auto vm = lottery(kSevenLines, 5000);
        QSignalSpy spins(vm.get(), &LotteryViewModel::spinRequested);
        QSignalSpy results(vm.get(), &LotteryViewModel::resultReady);
        server->enqueue(status, "");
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

        // Refused: the notice all the same, the inventory as it was.
        server->enqueue(500, "");
        vm.useReward(0);
        QTRY_COMPARE(rig->notices().history().size(), 2);
        QCOMPARE(rig->notices().history()[1].text, u"享受你的 \"B\" 吧！"_qs);
        QCOMPARE(vm.total(), 2);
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
        QTest::qWait(100);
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
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), 1);
        QVERIFY(rig->notices().history().isEmpty());
    }
};

QTEST_MAIN(TestRewardViewModels)
#include "tst_reward_view_models.moc"
