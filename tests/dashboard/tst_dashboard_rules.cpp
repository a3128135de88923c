// The dashboard's rules without a server: the time grid's modes and dots (painted and read back
// pixel by pixel), and the hourly chart's counts and shades.
#include "hourly_chart_view_model.h"
#include "store_fixture.h"
#include "screen_fixture.h"
#include "time_grid_view_model.h"
#include "unified_time_grid_painter.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

using Dot = TimeGridViewModel::Dot;

// Every clock setting in these tests falls on 2026-12-15 local time, the same day as the tasks
// counted for the chart.
qint64 localMicros(int hour, int minute, int second = 0) {
    return DateTime::local(2026, 12, 15, hour, minute, second).toEpochMicros();
}

// Passing nullopt leaves completeTime unset, which is how a task that is not completed is built
// here.
TodoPtr doneAt(std::optional<DateTime> when) {
    auto t = std::make_shared<Todo>();
    t->name = QStringLiteral("任务");
    t->completeTime = when;
    return t;
}

} // namespace

class TestDashboardRules : public QObject {
    Q_OBJECT

    // The grid as the time grid shows it at the clock's time: one state per column and row.
    static QList<QList<Dot>> gridAt(const TimeGridViewModel &vm) {
        QList<QList<Dot>> columns;
        // dotAt takes the hour of the day, not the column number, so the first column's hour is
        // added: with startHour 8, column 0 asks for hour 8 and column 15 for hour 23. The row i
        // is the quarter.
        for (int j = 0; j < vm.hourCount(); ++j) {
            QList<Dot> column;
            for (int i = 0; i < 4; ++i)
                column << TimeGridViewModel::dotAt(vm.startHour() + j, i, vm.currentHour(), vm.currentQuarter());
            columns << column;
        }
        return columns;
    }

private slots:
    void initTestCase() {
    }

    // ---- the time grid

    void gridAtTheEdgesOfTheModes_data() {
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("hourCount");
        QTest::addColumn<int>("startHour");
        QTest::addColumn<int>("greenColumn");
        QTest::addColumn<int>("greenRow");
        // 07:59 is the last minute of the eight-column night grid. The green column is hour minus
        // startHour (7 - 0 = 7) and the row is minute / 15 (59 / 15 = 3), so this is the very last
        // dot.
        QTest::newRow("07:59 night") << false << 7 << 59 << 8 << 0 << 7 << 3;
        // One minute later the grid switches to sixteen columns starting at hour 8, and green
        // returns to the first dot: 8 - 8 = 0, 0 / 15 = 0.
        QTest::newRow("08:00 day") << false << 8 << 0 << 16 << 8 << 0 << 0;
        QTest::newRow("23:59 day") << false << 23 << 59 << 16 << 8 << 15 << 3;
        QTest::newRow("00:00 all day") << true << 0 << 0 << 24 << 0 << 0 << 0;
    }

    // Every dot before the green one is gone (black), every dot after it to come (grey).
    void gridAtTheEdgesOfTheModes() {
        QFETCH(bool, allDay);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, hourCount);
        QFETCH(int, startHour);
        QFETCH(int, greenColumn);
        QFETCH(int, greenRow);
        StoreFixture fx(QUrl(QStringLiteral("http://127.0.0.1:9")));
        fx.settings.setShowTimer24Hours(allDay);
        // The clock and the setting are in place before the view model is built, and update() is
        // not called, so the checks below read the state from construction. The 30 seconds must be
        // dropped from the text, not rounded up.
        fx.clock.set(localMicros(hour, minute, 30));
        TimeGridViewModel vm(withoutTasks(fx));
        QCOMPARE(vm.hourCount(), hourCount);
        QCOMPARE(vm.startHour(), startHour);
        QCOMPARE(vm.timeText(), QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')));
        // Fourteen per column plus 200: 312 for eight columns, 424 for sixteen, 536 for
        // twenty-four.
        QCOMPARE(vm.preferredWidth(), hourCount * 14 + 200);
        const auto grid = gridAt(vm);
        for (int j = 0; j < hourCount; ++j)
            for (int i = 0; i < 4; ++i) {
                // Column and row are flattened into one running quarter number. At 07:59 green is
                // 7 * 4 + 3 = 31, so dots 0 to 30 are gone and none is to come; at 08:00 green is
                // 0, so the other 63 are to come.
                const Dot expected = j * 4 + i < greenColumn * 4 + greenRow    ? Dot::Gone
                                     : j * 4 + i == greenColumn * 4 + greenRow ? Dot::Now
                                                                               : Dot::ToCome;
                QVERIFY2(grid[j][i] == expected, qPrintable(QStringLiteral("column %1 row %2").arg(j).arg(i)));
            }
    }

    // Over every quarter of a day, in both settings: one green dot, and the grid changes only
    // when the hour, the quarter or the first column does (a tick within a quarter does not).
    void exactlyOneGreenDotAllDay() {
        for (bool allDay : {false, true}) {
            StoreFixture fx(QUrl(QStringLiteral("http://127.0.0.1:9")));
            fx.settings.setShowTimer24Hours(allDay);
            fx.clock.set(localMicros(0, 0));
            TimeGridViewModel vm(withoutTasks(fx));
            // The spy is attached after construction at 00:00, so the first quarter's state is
            // already in the model and adds no signal to the count.
            QSignalSpy grids(&vm, &TimeGridViewModel::gridChanged);
            for (int quarter = 0; quarter < 96; ++quarter) {
                // The offsets are seconds into the quarter. 890 is ten seconds before the
                // 900-second boundary, so all three stay in the same quarter and the last two must
                // not signal a change.
                for (int second : {0, 10, 890}) {
                    fx.clock.set(localMicros(quarter / 4, (quarter % 4) * 15) + qint64(second) * 1'000'000);
                    vm.update();
                    int green = 0;
                    for (const auto &column : gridAt(vm))
                        green += int(column.count(Dot::Now));
                    QVERIFY2(green == 1, qPrintable(QStringLiteral("quarter %1 all day %2").arg(quarter).arg(allDay)));
                }
            }
            // With the setting off, 08:00 changes the hour, the quarter and the first column at
            // once, and this must still give a single signal; otherwise the total would exceed 95.
            QCOMPARE(grids.size(), 95); // one per new quarter after the first
        }
    }

    // The painted item: read back the dots' colours and the size rule at 07:59.
    void paintedGridShowsTheStatesAndShrinksWithItsWidth() {
        UnifiedTimeGridPainter painter;
        painter.setHourCount(8);
        painter.setStartHour(0);
        painter.setCurrentHour(7);
        painter.setCurrentQuarter(3);
        painter.setToComeColor(QColor(0x80, 0x80, 0x80));
        // 312 is the preferred width for eight columns; 200 is narrower, so the dots have to move
        // closer together.
        for (int width : {8 * 14 + 200, 200}) {
            painter.setSize(QSizeF(width, 72));
            QImage image(width, 72, QImage::Format_ARGB32);
            // A new QImage holds undefined pixels. On white, a dot that was not painted reads as
            // white and matches neither expected colour.
            image.fill(Qt::white);
            QPainter p(&image);
            painter.paint(&p);
            p.end();
            for (int column = 0; column < 8; ++column)
                for (int row = 0; row < 4; ++row) {
                    const QPoint centre = painter.dotCentre(column, row).toPoint();
                    // Hour 7, quarter 3 is the last dot of this grid, so the other 31 are black
                    // and grey does not occur in this loop.
                    const QColor expected = column == 7 && row == 3 ? QColor(0x00, 0xB8, 0x94) : QColor(Qt::black);
                    QCOMPARE(image.pixelColor(centre), expected);
                }
            // Row height (72 - 20) / 4 = 13; columns share the width.
            QCOMPARE(painter.dotCentre(0, 0), QPointF(width / 16.0, 6.5));
            // At width 312 a column is 39 wide, so x is 273 + 19.5 = 292.5; at width 200 it is 25
            // wide and x is 187.5. y is 3 * 13 + 6.5 = 45.5 for both, since the height is
            // unchanged.
            QCOMPARE(painter.dotCentre(7, 3), QPointF(7 * width / 8.0 + width / 16.0, 45.5));
        }
        // Going back an hour puts all of column 7 in the future. The quarter stays 3, so row 0
        // turning grey also shows that the hour is compared before the quarter.
        painter.setCurrentHour(6);
        QImage image(312, 72, QImage::Format_ARGB32);
        painter.setSize(QSizeF(312, 72));
        image.fill(Qt::white);
        QPainter p(&image);
        painter.paint(&p);
        QCOMPARE(image.pixelColor(painter.dotCentre(7, 0).toPoint()), QColor(0x80, 0x80, 0x80));
    }

    // ---- the hourly chart

    void hourlyCountsAndShades() {
        const QDateTime now(QDate(2026, 12, 15), QTime(16, 30));
        const QList<TodoPtr> todos{
            doneAt(DateTime::local(2026, 12, 15, 9, 0)),   doneAt(DateTime::local(2026, 12, 15, 9, 30)),
            doneAt(DateTime::local(2026, 12, 15, 9, 59)),  doneAt(DateTime::local(2026, 12, 15, 14, 10)),
            doneAt(DateTime::local(2026, 12, 14, 23, 30)), // yesterday
            doneAt(DateTime::local(2026, 12, 15, 0, 0)),   // exactly midnight
            doneAt(DateTime::local(2026, 12, 15, 16, 31)), // after now
            doneAt(std::nullopt),                          // not completed
            doneAt(DateTime::utc(2026, 12, 15, 2, 5)),     // 10:05 in Shanghai
        };
        // The counted span starts just after midnight and ends at now: the 00:00 and 16:31 tasks
        // are both left out, so hours 0 and 16 stay at zero. The UTC stamp must be converted
        // before it is put under an hour.
        const QList<int> counts = HourlyChartViewModel::hourlyCounts(todos, now);
        QList<int> expected(24, 0);
        expected[9] = 3;
        expected[10] = 1;
        expected[14] = 1;
        QCOMPARE(counts, expected);
        QCOMPARE(HourlyChartViewModel::cellOpacity(3, 3), 0.9);
        // Opacity rises from 0.2 by 0.7 * count / largest count: 1 of 3 gives about 0.433, 1 of 2
        // gives 0.55, and the busiest hour gives 0.9.
        QCOMPARE(HourlyChartViewModel::cellOpacity(1, 3), 0.2 + 0.7 / 3);
        QCOMPARE(HourlyChartViewModel::cellOpacity(1, 2), 0.55);
        // A zero count is a case of its own: the formula would give 0.2, but an empty hour must be
        // fully transparent.
        QCOMPARE(HourlyChartViewModel::cellOpacity(0, 3), 0.0);
        QCOMPARE(HourlyChartViewModel::hourlyCounts({}, now), QList<int>(24, 0));
    }

    // The chart follows the task list and marks the clock's hour.
    void chartFollowsTheList() {
        StoreFixture fx(QUrl(QStringLiteral("http://127.0.0.1:9")));
        fx.createStores();
        fx.clock.set(localMicros(23, 10));
        HourlyChartViewModel vm(screenServices(fx));
        QCOMPARE(vm.currentHour(), 23);
        QCOMPARE(vm.counts().at(22).toInt(), 0);
        // Both completions lie before the clock's 23:10, so both count. Replacing the list must be
        // enough to update the chart; refreshDependents is not called here.
        fx.todos->todos().replaceAll({doneAt(DateTime::local(2026, 12, 15, 22, 0)), doneAt(DateTime::local(2026, 12, 15, 22, 1))});
        QCOMPARE(vm.counts().at(22).toInt(), 2);
        QCOMPARE(vm.opacities().at(22).toDouble(), 0.9);
        // The clock change touches no task, so refreshDependents is called before the new hour is
        // read.
        fx.clock.set(localMicros(0, 5));
        fx.todos->refreshDependents();
        QCOMPARE(vm.currentHour(), 0);
    }
};

QTEST_MAIN(TestDashboardRules)
#include "tst_dashboard_rules.moc"
