// The date browser's rules without pixels or a server: the calendar's pages and cells, and the
// selected day's list.
#include "browser_view_model.h"
#include "calendar_rules.h"
#include "offline_stores_fixture.h"
#include "screen_fixture.h"

#include <QtTest>

using namespace quillmere;
using namespace quillmere::calendar;
using namespace quillmere::test;

namespace {

// Text that is not an ISO date gives an invalid QDate, so a typing mistake in a table turns into
// an invalid date and not a parse error.
QDate d(const char *text) { return QDate::fromString(QString::fromLatin1(text), Qt::ISODate); }

// The clock at local `hour` o'clock of `day`.
qint64 localMicros(QDate day, int hour) {
    // The hour is widened before the multiplication: ten o'clock is 36,000,000,000 microseconds
    // into the day, which does not fit in 32 bits.
    return DateTime::local(day, qint64(hour) * 3600 * DateTime::kMicrosPerSecond).toEpochMicros();
}

// Status stays 0, so it is the completion time that makes the task count as finished and decides
// its day.
TodoPtr finished(qint64 id, const QString &name, DateTime completeTime) {
    auto t = std::make_shared<Todo>();
    t->id = id;
    t->name = name;
    t->status = 0;
    t->completeTime = completeTime;
    return t;
}

// A cell's kind as a word ("blank", "selected", "today", "tasks", "faint").
QString kindWord(const QVariantMap &cell) {
    // The kind's number is used as the index, so the order of the words has to follow the order of
    // the enum. A number outside the list gives "?", while a cell without a kind reads as 0 and
    // shows as "blank".
    static const QStringList words{"blank", "selected", "today", "tasks", "faint"};
    return words.value(cell.value(QStringLiteral("kind")).toInt(), QStringLiteral("?"));
}

// The page as "date:kind" for the days that are not blank.
QStringList shown(const BrowserViewModel &vm) {
    QStringList out;
    for (const QVariant &cell : vm.cells()) {
        const QVariantMap m = cell.toMap();
        // Since blank cells are dropped, a position in the result matches the column of the week
        // only when no blank comes before it. mid(5) cuts the year, so 2025-03-05 on a selected
        // cell becomes "03-05:selected".
        if (m.value(QStringLiteral("kind")).toInt() != BrowserViewModel::Blank)
            out << m.value(QStringLiteral("date")).toString().mid(5) + QLatin1Char(':') + kindWord(m);
    }
    return out;
}

// Blank cells count here, unlike in shown(), so this and lastCell() give the true bounds of the
// page. Both need a page with at least one cell.
QString firstCell(const BrowserViewModel &vm) { return vm.cells().constFirst().toMap().value(QStringLiteral("date")).toString(); }
QString lastCell(const BrowserViewModel &vm) { return vm.cells().constLast().toMap().value(QStringLiteral("date")).toString(); }

// A task without a name appears as an empty string, so the length of the result still equals the
// number of tasks in the list.
QStringList dayNames(BrowserViewModel &vm) {
    QStringList out;
    for (const TodoPtr &t : vm.dayTaskModel().items())
        out << t->name.value_or(QString());
    return out;
}

} // namespace

// The table-driven functions call the calendar rules directly; the others build a BrowserViewModel
// on the offline stores and hand it tasks through setTasks(), without calling load(). In the
// latter the clock is set before the view model is built, because the model takes its opening day
// from it. Results are then read as short strings through the helpers above.
class TestBrowserRules : public QObject, OfflineStoresFixture {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every data row as well as every plain function, so each
    // row has its own setUp() and tearDown().
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // ---- the calendar

    void pages_data() {
        QTest::addColumn<QDate>("focused");
        // The format travels through the table as an int and is cast back to Format where it is
        // fetched.
        QTest::addColumn<int>("format");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::newRow("week of a Wednesday") << d("2025-03-05") << int(Format::Week) << d("2025-03-03") << d("2025-03-09");
        // Weeks run from Monday to Sunday, so Sunday the 9th closes the week that began six days
        // earlier and does not open a new one.
        QTest::newRow("week of a Sunday") << d("2025-03-09") << int(Format::Week) << d("2025-03-03") << d("2025-03-09");
        // The page begins with the focused day's own week and adds the one after it: the 3rd to
        // the 16th, 14 days.
        QTest::newRow("two weeks") << d("2025-03-05") << int(Format::TwoWeeks) << d("2025-03-03") << d("2025-03-16");
        // March 2025 begins on a Saturday and ends on a Monday: six weeks.
        QTest::newRow("month") << d("2025-03-20") << int(Format::Month) << d("2025-02-24") << d("2025-04-06");
        // February 2021 is exactly four weeks, Monday to Sunday.
        QTest::newRow("a month of four whole weeks") << d("2021-02-10") << int(Format::Month) << d("2021-02-01") << d("2021-02-28");
    }

    void pages() {
        QFETCH(QDate, focused);
        QFETCH(int, format);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const QList<QDate> days = pageDays(focused, Format(format));
        QCOMPARE(days.first(), first);
        QCOMPARE(days.last(), last);
        // daysTo() leaves out one end, hence the + 1: from the 3rd to the 9th it gives 6 for a
        // page of 7 days. With both ends already checked, this catches a day that is missing or
        // listed twice.
        QCOMPARE(days.size(), first.daysTo(last) + 1);
        QCOMPARE(days.size() % 7, 0);
    }

    void paging_data() {
        QTest::addColumn<QDate>("focused");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QDate>("reported"); // invalid: no such page
        // January 31 has no counterpart in February. The expected day is the 1st, not the 28th
        // that adding a month to the date would give.
        QTest::newRow("month forward: its first day") << d("2025-01-31") << int(Format::Month) << 1 << d("2025-02-01");
        QTest::newRow("month back") << d("2025-03-20") << int(Format::Month) << -1 << d("2025-02-01");
        // The 5th lies in the week of Monday the 3rd, and one page on from there is the 10th.
        QTest::newRow("week forward: its Monday") << d("2025-03-05") << int(Format::Week) << 1 << d("2025-03-10");
        // Steps are counted from the start of the page, not from the focused day: 14 days before
        // Monday, March 3 is February 17.
        QTest::newRow("two weeks back") << d("2025-03-05") << int(Format::TwoWeeks) << -1 << d("2025-02-17");
        // The range starts on Saturday 2016-10-01: the week before it cannot be shown, and the
        // page that holds it reports the first day of the range, not the Monday before.
        QTest::newRow("back to the first week") << d("2016-10-05") << int(Format::Week) << -1 << d("2016-10-01");
        // October 1 lies in the week that began on September 26. The page before it ends on
        // September 25, wholly outside the range, so the step gives an invalid date.
        QTest::newRow("before the first week") << d("2016-10-01") << int(Format::Week) << -1 << QDate();
        QTest::newRow("before the first month") << d("2016-10-20") << int(Format::Month) << -1 << QDate();
        // September 2099 is the last month with a page; a step into October is refused with an
        // invalid date.
        QTest::newRow("after the last month") << d("2099-09-01") << int(Format::Month) << 1 << QDate();
    }

    void paging() {
        QFETCH(QDate, focused);
        QFETCH(int, format);
        QFETCH(int, direction);
        QFETCH(QDate, reported);
        // Invalid dates compare equal, so the refused steps need no separate check.
        QCOMPARE(pageStep(focused, Format(format), direction), reported);
    }

    void formatButtonNamesTheNextFormat() {
        // The label tells where a press leads, not which format is showing.
        QCOMPARE(formatButtonLabel(Format::Week), QStringLiteral("Month"));
        QCOMPARE(formatButtonLabel(Format::Month), QStringLiteral("2 weeks"));
        QCOMPARE(formatButtonLabel(Format::TwoWeeks), QStringLiteral("Week"));
        // Three presses come full circle: week, month, two weeks, week.
        QCOMPARE(nextFormat(nextFormat(nextFormat(Format::Week))), Format::Week);
    }

    void cellKinds_data() {
        // Together the rows fix an order of precedence: selected first, then today, then blank for
        // a day of another month or outside the range, and only after these tasks or faint.
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("selected");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("hasTasks");
        QTest::addColumn<int>("kind");
        const QDate focused = d("2025-03-20");
        Q_UNUSED(focused);
        QTest::newRow("selected wins over today") << d("2025-03-20") << d("2025-03-20") << d("2025-03-20") << false << int(CellKind::Selected);
        QTest::newRow("today") << d("2025-03-21") << d("2025-03-20") << d("2025-03-21") << true << int(CellKind::Today);
        QTest::newRow("with tasks") << d("2025-03-22") << d("2025-03-20") << d("2025-03-21") << true << int(CellKind::WithTasks);
        QTest::newRow("without tasks: faint") << d("2025-03-23") << d("2025-03-20") << d("2025-03-21") << false << int(CellKind::Faint);
        // The day has tasks and is still blank: the month is checked before the tasks.
        QTest::newRow("another month: blank") << d("2025-04-02") << d("2025-03-20") << d("2025-03-21") << true << int(CellKind::Blank);
        QTest::newRow("another month but today") << d("2025-04-02") << d("2025-03-20") << d("2025-04-02") << false << int(CellKind::Today);
        QTest::newRow("another month but selected") << d("2025-02-28") << d("2025-02-28") << d("2025-03-21") << false << int(CellKind::Selected);
        QTest::newRow("before the range") << d("2016-09-30") << d("2016-10-01") << d("2025-03-21") << true << int(CellKind::Blank);
    }

    void cellKinds() {
        QFETCH(QDate, day);
        QFETCH(QDate, selected);
        QFETCH(QDate, today);
        QFETCH(bool, hasTasks);
        QFETCH(int, kind);
        // The focused day is in March except where the selected day moved it.
        const QDate focused = selected.month() == 3 ? d("2025-03-20") : selected;
        // Both sides are plain ints, so a failed row prints the two numbers.
        QCOMPARE(int(cellKind(day, focused, selected, today, hasTasks)), kind);
    }

    // ---- the browser

    void opensOnTodaysWeekWithTodaySelected() {
        fx->clock.set(localMicros(d("2025-03-05"), 10)); // a Wednesday
        BrowserViewModel vm(screenServices(*fx));
        // True from construction, before load() has been called, so an unloaded page does not pass
        // for a day without tasks.
        QVERIFY(vm.loading());
        // The title follows the selected day and the header text the focused one. They agree on
        // opening and part once the user pages.
        QCOMPARE(vm.title(), QStringLiteral("2025-03-05"));
        QCOMPARE(vm.headerText(), QStringLiteral("2025-03-05"));
        QCOMPARE(vm.calendarFormat(), Format::Week);
        QCOMPARE(vm.formatButtonLabel(), QStringLiteral("Month"));
        QCOMPARE(firstCell(vm), QStringLiteral("2025-03-03"));
        QCOMPARE(lastCell(vm), QStringLiteral("2025-03-09"));
        // Today is marked as selected, not with today's box.
        QCOMPARE(shown(vm), (QStringList{"03-03:faint", "03-04:faint", "03-05:selected", "03-06:faint", "03-07:faint",
                                         "03-08:faint", "03-09:faint"}));
        QVERIFY(vm.dayIsEmpty());
        // The row of names starts on Monday like the pages do: index 0 is Monday, index 6 Sunday,
        // and the weekend flag begins at index 5, Saturday.
        QCOMPARE(vm.weekdays().at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("星期一"));
        QCOMPARE(vm.weekdays().at(6).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("星期天"));
        QVERIFY(vm.weekdays().at(5).toMap().value(QStringLiteral("weekend")).toBool());
        QVERIFY(!vm.weekdays().at(4).toMap().value(QStringLiteral("weekend")).toBool());
    }

    void backArrowFromTuesdayToMondayThenSunday() {
        fx->clock.set(localMicros(d("2025-04-01"), 9)); // Tuesday, the week runs from March into April
        BrowserViewModel vm(screenServices(*fx));
        // Monday the 31st is on the page already showing, so the page keeps its first cell and
        // only the selection and the month move.
        vm.previousDay();
        QCOMPARE(vm.title(), QStringLiteral("2025-03-31"));
        QCOMPARE(firstCell(vm), QStringLiteral("2025-03-31"));
        // The page's month is now March: of April only today shows.
        QCOMPARE(shown(vm), (QStringList{"03-31:selected", "04-01:today"}));
        // From Monday back to Sunday leaves the week, so the page has to turn to March 24 to 30
        // along with the selection.
        vm.previousDay();
        QCOMPARE(vm.title(), QStringLiteral("2025-03-30"));
        QCOMPARE(firstCell(vm), QStringLiteral("2025-03-24"));
        QCOMPARE(lastCell(vm), QStringLiteral("2025-03-30"));
        // Two steps forward, 30th to 31st to 1st, bring back the page that the test began with.
        vm.nextDay();
        vm.nextDay();
        QCOMPARE(vm.title(), QStringLiteral("2025-04-01"));
        QCOMPARE(firstCell(vm), QStringLiteral("2025-03-31"));
    }

    void taskFinishedJustAfterMidnightBelongsToThatDay() {
        fx->clock.set(localMicros(d("2025-03-05"), 10));
        BrowserViewModel vm(screenServices(*fx));
        // The first two tasks are two seconds apart but on different local days, so the list has
        // to go by the calendar day and not by the distance in time.
        vm.setTasks({
            finished(1, QStringLiteral("睡前整理"), DateTime::local(2025, 3, 4, 23, 59, 59)),
            finished(2, QStringLiteral("零点后"), DateTime::local(2025, 3, 5, 0, 0, 1)),
            // 16:30 UTC on the 4th is 00:30 on the 5th in Shanghai.
            finished(3, QStringLiteral("UTC 记录"), DateTime::utc(2025, 3, 4, 16, 30)),
        });
        QCOMPARE(dayNames(vm), (QStringList{"零点后", "UTC 记录"}));
        vm.previousDay();
        QCOMPARE(dayNames(vm), QStringList{"睡前整理"});
        // The 5th has two finished tasks and still shows as today, because today outranks tasks.
        QCOMPARE(shown(vm), (QStringList{"03-03:faint", "03-04:selected", "03-05:today", "03-06:faint", "03-07:faint",
                                         "03-08:faint", "03-09:faint"}));
        vm.selectDay(QStringLiteral("2025-03-06"));
        // No cell of this week is blank, so index 1 is the 4th and the three entries run to the
        // 6th. With the selection moved away, the 4th now shows its task.
        QCOMPARE(shown(vm).mid(1, 3), (QStringList{"03-04:tasks", "03-05:today", "03-06:selected"}));
        QVERIFY(vm.dayIsEmpty());
    }

    void reopenedTaskLeavesTheListAndItsDayFades() {
        fx->clock.set(localMicros(d("2025-03-05"), 10));
        BrowserViewModel vm(screenServices(*fx));
        vm.setTasks({finished(1, QStringLiteral("a"), DateTime::local(2025, 3, 4, 9)),
                     finished(2, QStringLiteral("b"), DateTime::local(2025, 3, 5, 9)),
                     finished(3, QStringLiteral("c"), DateTime::local(2025, 3, 5, 11))});
        vm.removeTask(2);
        QCOMPARE(dayNames(vm), QStringList{"c"});
        // Task 1 was finished on the 4th while the 5th is selected: the removal must reach the
        // mark in the calendar too, not just the visible list.
        vm.removeTask(1);
        QCOMPARE(shown(vm).at(1), QStringLiteral("03-04:faint"));
        vm.removeTask(99); // not listed: nothing changes
        QCOMPARE(dayNames(vm), QStringList{"c"});
    }

    void monthAndBackToWeekKeepsTheSelection() {
        fx->clock.set(localMicros(d("2025-03-05"), 10));
        BrowserViewModel vm(screenServices(*fx));
        vm.setTasks({finished(1, QStringLiteral("a"), DateTime::local(2025, 3, 20, 9))});
        vm.selectDay(QStringLiteral("2025-03-20"));
        vm.showMonth();
        QCOMPARE(vm.calendarFormat(), Format::Month);
        QCOMPARE(vm.formatButtonLabel(), QStringLiteral("2 weeks"));
        QCOMPARE(firstCell(vm), QStringLiteral("2025-02-24"));
        QCOMPARE(lastCell(vm), QStringLiteral("2025-04-06"));
        QCOMPARE(shown(vm).size(), 31); // March only; February's and April's days are blank
        QVERIFY(shown(vm).contains(QStringLiteral("03-20:selected")));
        QVERIFY(shown(vm).contains(QStringLiteral("03-05:today")));
        // The week shown is that of the selected day: March 20 is a Thursday, so the page starts
        // on Monday the 17th and not in today's week.
        vm.showWeek();
        QCOMPARE(vm.title(), QStringLiteral("2025-03-20"));
        QCOMPARE(firstCell(vm), QStringLiteral("2025-03-17"));
        QCOMPARE(dayNames(vm), QStringList{"a"});
        // The calendar's own button cycles month, two weeks, week.
        vm.cycleFormat();
        QCOMPARE(vm.calendarFormat(), Format::Month);
        vm.cycleFormat();
        QCOMPARE(vm.calendarFormat(), Format::TwoWeeks);
        // The two weeks start at the same Monday, March 17, and so end on the 30th.
        QCOMPARE(lastCell(vm), QStringLiteral("2025-03-30"));
    }

    void pagingMovesTheFocusNotTheSelection() {
        fx->clock.set(localMicros(d("2025-03-05"), 10));
        BrowserViewModel vm(screenServices(*fx));
        // The focus jumps from Wednesday the 5th to Monday the 10th, the first day of the new
        // page, while the 5th stays selected.
        vm.pageForward();
        QCOMPARE(vm.headerText(), QStringLiteral("2025-03-10"));
        QCOMPARE(vm.title(), QStringLiteral("2025-03-05"));
        QCOMPARE(firstCell(vm), QStringLiteral("2025-03-10"));
        // A day tapped on the new page is selected and focused.
        vm.selectDay(QStringLiteral("2025-03-12"));
        QCOMPARE(vm.title(), QStringLiteral("2025-03-12"));
        QCOMPARE(vm.headerText(), QStringLiteral("2025-03-12"));
        // Days outside the range cannot be chosen.
        vm.selectDay(QStringLiteral("2016-09-30"));
        // Text that does not parse is ignored just like a day out of range, so the title still
        // shows the 12th.
        vm.selectDay(QStringLiteral("not a date"));
        QCOMPARE(vm.title(), QStringLiteral("2025-03-12"));
    }
};

QTEST_GUILESS_MAIN(TestBrowserRules)
#include "tst_browser_rules.moc"
