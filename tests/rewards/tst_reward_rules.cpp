// The rules of the reward page and the pool editor.
#include "reward_rules.h"

#include <QtTest>

using namespace quillmere;
using namespace quillmere::rewardrules;

namespace {

// Checks the functions behind the reward page and pool editor as plain input and output: grouping
// the inventory by name, rounding the balance for display and splitting typed text into lines. No
// store, server or event loop takes part. item() builds the inputs for the two grouping tests,
// with an optional name so that a reward without one can be passed in.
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
        // A is seen first, so its group leads although its second item comes after B. The ids keep
        // list order: A gets 1 and 3, B gets 2.
        const auto groups = groupInventory({item(u"A"_qs, 1), item(u"B"_qs, 2), item(u"A"_qs, 3)});
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].name, u"A"_qs);
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // argument separators.
        QCOMPARE(groups[0].ids, (QList<std::optional<qint64>>{1, 3}));
        QCOMPARE(groups[1].name, u"B"_qs);
        QCOMPARE(groups[1].ids, (QList<std::optional<qint64>>{2}));
    }

    void unnamedItemsShareTheEmptyName() {
        // A missing name and an empty one fall into the same group, ids 1 and 3, placed first
        // because id 1 leads the list.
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
        // A hundred stored points show as one: 250 is 2.5 and becomes 3, while 249 is 2.49 and
        // becomes 2.
        QTest::newRow("250") << qint64(250) << u"当前积分: 3"_qs;
        QTest::newRow("249") << qint64(249) << u"当前积分: 2"_qs;
        QTest::newRow("0") << qint64(0) << u"当前积分: 0"_qs;
        QTest::newRow("12345") << qint64(12345) << u"当前积分: 123"_qs;
        // 0.5 becomes 1; rounding halves to the even neighbour would give 0.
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
        // Splitting gives four pieces, the second and last of them empty. Those are dropped, and
        // the other two keep their outer spaces.
        QTest::newRow("four lines, spaces kept")
            << u"  看电影\n\n 散步 \n"_qs << QStringList{u"  看电影"_qs, u" 散步 "_qs};
        QTest::newRow("one line") << u"奶茶"_qs << QStringList{u"奶茶"_qs};
        // A line of only spaces or tabs counts as blank, though whitespace around real text is
        // kept.
        QTest::newRow("blank") << u"  \n \n\t"_qs << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
        // Equal lines are not merged, so a reward typed twice is in the pool twice.
        QTest::newRow("same line twice") << u"a\na"_qs << QStringList{u"a"_qs, u"a"_qs};
    }

    void linesToAddKeepTheTypedText() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(linesToAdd(text), lines);
    }
};

// No application object is created, which is enough because nothing here waits for events.
QTEST_APPLESS_MAIN(TestRewardRules)
#include "tst_reward_rules.moc"
