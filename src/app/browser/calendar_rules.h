#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The date browser's calendar: which days a page shows, how it pages, and how each day is drawn.
// Weeks start on Monday; pages are whole weeks.
namespace quillmere::calendar {

enum class Format { Month = 0, TwoWeeks = 1, Week = 2 };

// The days the calendar can show at all.
inline const QDate kFirstDay{2016, 10, 1};
inline const QDate kLastDay{2099, 9, 9};
QDate clampToRange(QDate day);

QDate mondayOf(QDate day);
// The days of the page that holds `focused`, Monday first: its week, its week and the next,
// or the weeks from the one of the month's first day to the one of its last.
QList<QDate> pageDays(QDate focused, Format format);
// The focused day the calendar reports when it pages back (-1) or forward (+1): the first day
// of the new month, or the Monday of the new week (never before the first day of the range).
// Invalid when the new page lies wholly outside the range.
QDate pageStep(QDate focused, Format format, int direction);

// The calendar's own format button cycles month, two weeks, week, and is labelled with the
// format a press will choose.
Format nextFormat(Format format);
QString formatButtonLabel(Format current);

enum class CellKind { Blank, Selected, Today, WithTasks, Faint };
// How a day of the page is drawn. The selected day's mark wins over today's box; other days of
// another month than the focused day's, and days outside the range, are left blank; the rest
// show their number, faint when no finished task falls on them.
CellKind cellKind(QDate day, QDate focused, QDate selected, QDate today, bool hasTasks);

// "2025-03-07".
QString dayText(QDate day);
// "星期一" … "星期天".
const QStringList &weekdayNames();

} // namespace quillmere::calendar
