// The rules of the reward page, the pool editor and the lottery's wheel.
#include "reward_rules.h"

#include <QtTest>

using namespace quillmere;
using namespace quillmere::rewardrules;

namespace {

std::shared_ptr<RewardItem> item(std::optional<QString> name, qint64 id) {
    auto r = std::make_shared<RewardItem>();
    r->name = std::move(name);
    r->id = id;
    return r;
}

} // namespace

class TestRewardRules : public QObject {
    Q_OBJECT

private slots:
    void groupsByFirstAppearance() {
        const auto groups = groupInventory({item(u"A"_qs, 1), item(u"B"_qs, 2), item(u"A"_qs, 3)});
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].name, u"A"_qs);
        QCOMPARE(groups[0].ids, (QList<std::optional<qint64>>{1, 3}));
        QCOMPARE(groups[1].name, u"B"_qs);
        QCOMPARE(groups[1].ids, (QList<std::optional<qint64>>{2}));
    }

    void unnamedItemsShareTheEmptyName() {
        const auto groups = groupInventory({item(std::nullopt, 1), item(u"a"_qs, 2), item(u""_qs, 3),
                                            item(u"A"_qs, 4)});
        QCOMPARE(groups.size(), 3); // names compare exactly: "a" and "A" are two groups
        QCOMPARE(groups[0].name, QString());
        QCOMPARE(groups[0].ids, (QList<std::optional<qint64>>{1, 3}));
        QVERIFY(groupInventory({}).isEmpty());
    }

    void balanceLabelRoundsHalvesUp_data() {
        QTest::addColumn<qint64>("points");
        QTest::addColumn<QString>("label");
        QTest::newRow("250") << qint64(250) << u"当前积分: 3"_qs;
        QTest::newRow("249") << qint64(249) << u"当前积分: 2"_qs;
        QTest::newRow("0") << qint64(0) << u"当前积分: 0"_qs;
        QTest::newRow("12345") << qint64(12345) << u"当前积分: 123"_qs;
        QTest::newRow("50") << qint64(50) << u"当前积分: 1"_qs;
    }
    void balanceLabelRoundsHalvesUp() {
        QFETCH(qint64, points);
        QFETCH(QString, label);
        QCOMPARE(balanceLabel(points), label);
    }

    void linesToAddKeepTheTypedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("four lines, spaces kept")
            << u"  看电影\n\n 散步 \n"_qs << QStringList{u"  看电影"_qs, u" 散步 "_qs};
        QTest::newRow("one line") << u"奶茶"_qs << QStringList{u"奶茶"_qs};
        QTest::newRow("blank") << u"  \n \n\t"_qs << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("same line twice") << u"a\na"_qs << QStringList{u"a"_qs, u"a"_qs};
    }
    void linesToAddKeepTheTypedText() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(linesToAdd(text), lines);
    }

    void wheelHoldsAtLeastSixtyItemsAndThreeTurns_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("length");
        QTest::newRow("1") << 1 << 60;
        QTest::newRow("7") << 7 << 63;
        QTest::newRow("20") << 20 << 60;
        QTest::newRow("25") << 25 << 75;
        QTest::newRow("none") << 0 << 0;
    }
    void wheelHoldsAtLeastSixtyItemsAndThreeTurns() {
        QFETCH(int, lines);
        QFETCH(int, length);
        QStringList pool;
        for (int i = 0; i < lines; ++i)
            pool << QString::number(i);
        const QStringList items = displayItems(pool);
        QCOMPARE(items.size(), length);
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(items[i], pool[i % lines]); // the pool in order, repeated
    }

    void drawStartsFromTheFirstHalf_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("start");
        QTest::newRow("first half stays") << 10 << 63 << 7 << 10;
        QTest::newRow("exactly half of an even wheel stays") << 30 << 60 << 3 << 30;
        QTest::newRow("just under half of an odd wheel stays") << 31 << 63 << 7 << 31;
        QTest::newRow("just past half of an odd wheel jumps") << 32 << 63 << 7 << 4;
        QTest::newRow("the last item jumps to its line") << 74 << 75 << 25 << 24;
    }
    void drawStartsFromTheFirstHalf() {
        QFETCH(int, current);
        QFETCH(int, length);
        QFETCH(int, lines);
        QFETCH(int, start);
        QCOMPARE(startIndex(current, length, lines), start);
    }

    void spinStopsOnTheWinner() {
        const QStringList items = displayItems({u"a"_qs, u"b"_qs, u"c"_qs, u"b"_qs}); // 60 items
        // The first copy of the winner at or after the count.
        QCOMPARE(stoppingIndex(items, 50, u"c"_qs), 50);
        QCOMPARE(stoppingIndex(items, 51, u"c"_qs), 54);
        // Any copy of a repeated line counts.
        QCOMPARE(stoppingIndex(items, 52, u"b"_qs), 53);
        // Past the end it would wrap: the last copy on the wheel instead.
        QCOMPARE(stoppingIndex(items, 59, u"a"_qs), 56);
        QCOMPARE(stoppingIndex(items, 75, u"c"_qs), 58);
        QCOMPARE(stoppingIndex(items, 3, u"zzz"_qs), -1);
        // One line: every stop is that line.
        const QStringList single = displayItems({u"x"_qs});
        QCOMPARE(stoppingIndex(single, 55, u"x"_qs), 55);
        QCOMPARE(stoppingIndex(single, 69, u"x"_qs), 59);
    }
};

QTEST_APPLESS_MAIN(TestRewardRules)
#include "tst_reward_rules.moc"
