// The rules of the lottery's wheel: its length, where a draw starts and where it stops.
#include "reward_rules.h"

#include <QtTest>

using namespace quillmere;
using namespace quillmere::rewardrules;

class TestLotteryRules : public QObject {
    Q_OBJECT

private slots:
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

QTEST_APPLESS_MAIN(TestLotteryRules)
#include "tst_lottery_rules.moc"
