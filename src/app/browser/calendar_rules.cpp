/*
 * Date arithmetic for the calendar, with no state of its own. The focused day and the format
 * determine a page: pageDays() lists its days and pageStep() finds the day to focus on the next or
 * previous one. cellKind() then decides how a single day is drawn. Weeks start on Monday, and days
 * outside kFirstDay to kLastDay can appear in a page but are drawn blank.
 */
#include "calendar_rules.h"

namespace quillmere::calendar {

QDate clampToRange(QDate day) { return day < kFirstDay ? kFirstDay : day > kLastDay ? kLastDay : day; }

// dayOfWeek() runs from 1 for Monday to 7 for Sunday, so a Thursday (4) moves back 3 days and a
// Monday stays.
QDate mondayOf(QDate day) { return day.addDays(1 - day.dayOfWeek()); }

QList<QDate> pageDays(QDate focused, Format format) {
    QDate first;
    QDate last;
    switch (format) {
    case Format::Week:
        first = mondayOf(focused);
        last = first.addDays(6);
        break;
    case Format::TwoWeeks:
        first = mondayOf(focused);
        last = first.addDays(13);
        break;
    case Format::Month: {
        const QDate start(focused.year(), focused.month(), 1);
        first = mondayOf(start);
        // Fills the last week up to Sunday. May 2024 runs from Monday 29 April to Sunday 2 June,
        // 35 days or five full rows.
        last = mondayOf(start.addMonths(1).addDays(-1)).addDays(6);
        break;
    }
    }
    QList<QDate> days;
    for (QDate d = first; d <= last; d = d.addDays(1))
        days.append(d);
    return days;
}

QDate pageStep(QDate focused, Format format, int direction) {
    QDate first;
    QDate last;
    switch (format) {
    case Format::Month:
        // Goes to the 1st before adding months, so a short month cannot shift the date: 31 January
        // forward gives 1 February.
        first = QDate(focused.year(), focused.month(), 1).addMonths(direction);
        last = first.addMonths(1).addDays(-1);
        break;
    case Format::TwoWeeks:
    case Format::Week: {
        const int span = format == Format::Week ? 7 : 14;
        first = mondayOf(focused).addDays(qint64(direction) * span);
        last = first.addDays(span - 1);
        break;
    }
    }
    // A page partly in range can still be opened; its first day is then clamped, so the focus
    // stays in range.
    if (last < kFirstDay || first > kLastDay)
        return {};
    return clampToRange(first);
}

Format nextFormat(Format format) {
    switch (format) {
    case Format::Month:
        return Format::TwoWeeks;
    case Format::TwoWeeks:
        return Format::Week;
    case Format::Week:
        break;
    }
    return Format::Month;
}

QString formatButtonLabel(Format current) {
    // The label names the format a press leads to, not the current one: in Month it reads "2
    // weeks".
    switch (nextFormat(current)) {
    case Format::Month:
        return QStringLiteral("Month");
    case Format::TwoWeeks:
        return QStringLiteral("2 weeks");
    case Format::Week:
        break;
    }
    return QStringLiteral("Week");
}

CellKind cellKind(QDate day, QDate focused, QDate selected, QDate today, bool hasTasks) {
    if (day < kFirstDay || day > kLastDay)
        return CellKind::Blank;
    // The order of the tests sets the priority: selected beats today, and both come before the
    // month test, so they stay visible among a neighbouring month's days.
    if (day == selected)
        return CellKind::Selected;
    if (day == today)
        return CellKind::Today;
    if (day.month() != focused.month() || day.year() != focused.year())
        return CellKind::Blank;
    return hasTasks ? CellKind::WithTasks : CellKind::Faint;
}

QString dayText(QDate day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

const QStringList &weekdayNames() {
    static const QStringList names{QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                                   QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                                   QStringLiteral("星期天")};
    return names;
}

} // namespace quillmere::calendar
