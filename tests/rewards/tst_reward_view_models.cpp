// The inventory's and the pool editor's view models with the real stores against a scripted
// task server: what each button sends, and what a refusal or failure leaves behind.
#include "inventory_view_model.h"
#include "press_guard.h"
#include "reward_pool_view_model.h"
#include "reward_screens_fixture.h"
#include "sync.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

QByteArray poolJson(const QStringList &rewards) {
    return QJsonDocument(QJsonObject{{u"id"_qs, 1}, {u"rewards"_qs, QJsonArray::fromStringList(rewards)}, {u"owner"_qs, 1}})
        .toJson(QJsonDocument::Compact);
}

std::shared_ptr<RewardItem> item(const QString &name, qint64 id) {
    auto r = std::make_shared<RewardItem>();
    r->name = name;
    r->id = id;
    return r;
}

} // namespace

class TestRewardViewModels : public QObject, RewardScreensFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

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
        if (!use) // a delete is sent once "撤销" is no longer offered
            sync(rig->app->undo()->commitPending());
        QCOMPARE(requests("DELETE").size(), 1);
        QCOMPARE(requests("DELETE")[0].target, QByteArray("/Reward/2"));
        QList<qint64> left;
        for (const auto &r : rig->rewards()->rewardItems().items())
            left << *r->id;
        QCOMPARE(left, QList<qint64>({1, 3, 5, 6, 7, 8}));
        QCOMPARE(rig->notices().history().size(), 1); // "已使用", or the delete's "撤销" offer

        // A press on a card that shows another reward than the one pressed does nothing; a
        // deliberate press once the cards have settled acts.
        vm.deleteReward(1, u"B"_qs);
        QTest::qWait(PressGuard::interval()); // a deliberate press comes this long after
        vm.deleteReward(1, u"C"_qs);
        sync(rig->app->undo()->commitPending());
        QTRY_COMPARE(requests("DELETE").size(), 2);
        QCOMPARE(requests("DELETE")[1].target, QByteArray("/Reward/3"));
    }

    // The item leaves at once; the server deletes it once "撤销" is no longer offered.
    void deleteTakesOneItemAndOffersUndo() {
        rig->rewards()->rewardItems().replaceAll({item(u"A"_qs, 1), item(u"A"_qs, 3)});
        InventoryViewModel vm(services());
        server->enqueue(204, "");
        vm.deleteReward(0);
        QCOMPARE(vm.total(), 1);
        QCOMPARE(vm.groups()[0].toMap().value(u"count"_qs).toInt(), 1);
        QVERIFY(requests("DELETE").isEmpty());
        QCOMPARE(rig->notices().history().size(), 1);
        QCOMPARE(rig->notices().history()[0].text, InventoryViewModel::kDeletedText);
        QCOMPARE(rig->notices().actionText(), UndoCenter::kActionText);
        sync(rig->app->undo()->commitPending());
        QCOMPARE(requests("DELETE")[0].target, QByteArray("/Reward/1"));
        QCOMPARE(vm.total(), 1);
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
        QCOMPARE(rig->notices().history().size(), 1); // the removal's "撤销" offer
        QCOMPARE(rig->notices().history()[0].text, RewardPoolViewModel::kDeletedText);
    }
};

QTEST_MAIN(TestRewardViewModels)
#include "tst_reward_view_models.moc"
