#pragma once

#include "app_view_model.h"
#include "calendar_rules.h"
#include "controllers/record_list_model.h"
#include "controllers/todo_controller.h"
#include "todo_row_actions.h"

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class Clock;
class Navigator;
class TodoController;

// The date browser ("Browser"): a calendar of the days with finished tasks and the list of the
// selected day. It fetches the finished tasks once, when it opens, and works on its own copy.
class BrowserViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The finished tasks could not be fetched: the days show no history, and the page says why.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadingChanged)
    // What the list says when it has no task to show.
    Q_PROPERTY(QString emptyDayText READ emptyDayText NOTIFY loadingChanged)
    // The selected day as yyyy-MM-dd: the screen's title.
    Q_PROPERTY(QString title READ title NOTIFY calendarChanged)
    // The focused day as yyyy-MM-dd: the calendar's header.
    Q_PROPERTY(QString headerText READ headerText NOTIFY calendarChanged)
    // 0 month, 1 two weeks, 2 week.
    Q_PROPERTY(int format READ format NOTIFY calendarChanged)
    Q_PROPERTY(QString formatButtonLabel READ formatButtonLabel NOTIFY calendarChanged)
    Q_PROPERTY(bool canPageBack READ canPageBack NOTIFY calendarChanged)
    Q_PROPERTY(bool canPageForward READ canPageForward NOTIFY calendarChanged)
    // Maps "name" and "weekend", Monday first.
    Q_PROPERTY(QVariantList weekdays READ weekdays CONSTANT)
    // The page's days, Monday first, seven a row: maps "date" (yyyy-MM-dd), "day" (its number)
    // and "kind" (a DayKind).
    Q_PROPERTY(QVariantList cells READ cells NOTIFY calendarChanged)
    // The selected day's finished tasks, in the roles of the home screen's rows.
    Q_PROPERTY(QObject *dayTasks READ dayTasks CONSTANT)
    Q_PROPERTY(bool dayIsEmpty READ dayIsEmpty NOTIFY calendarChanged)
    // What the day's rows do; it finds the browser's tasks, which the task store may not hold.
    Q_PROPERTY(quillmere::TodoRowActions *rowActions READ rowActions CONSTANT)

public:
    // How a day of the calendar is drawn (calendar::CellKind, for QML).
    enum DayKind { Blank, Selected, Today, WithTasks, Faint };
    Q_ENUM(DayKind)

    static inline const QString kEmptyDayText = QStringLiteral("今天没有完成任何任务哦！");
    static inline const QString kLoadFailedTitle = QStringLiteral("加载失败");
    static inline const QString kLoadFailedText = QStringLiteral("历史记录没有加载，请稍后重试");

    explicit BrowserViewModel(QObject *parent = nullptr);
    explicit BrowserViewModel(const ScreenServices &services, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    QString emptyDayText() const { return m_loadFailed ? kLoadFailedText : kEmptyDayText; }
    QString title() const { return calendar::dayText(m_selected); }
    QString headerText() const { return calendar::dayText(m_focused); }
    int format() const { return int(m_format); }
    QString formatButtonLabel() const { return calendar::formatButtonLabel(m_format); }
    bool canPageBack() const { return calendar::pageStep(m_focused, m_format, -1).isValid(); }
    bool canPageForward() const { return calendar::pageStep(m_focused, m_format, 1).isValid(); }
    QVariantList weekdays() const;
    QVariantList cells() const;
    QObject *dayTasks() const { return m_dayTasks; }
    RecordListModel<Todo> &dayTaskModel() { return *m_dayTasks; }
    bool dayIsEmpty() const { return m_dayTasks->isEmpty(); }
    TodoRowActions *rowActions() const { return m_rowActions; }
    QDate selectedDay() const { return m_selected; }
    QDate focusedDay() const { return m_focused; }
    calendar::Format calendarFormat() const { return m_format; }

    // Fetches the finished tasks (once, when the screen opens). With no answer at all the list
    // stays empty and the usual network notice shows.
    Q_INVOKABLE void load();

    // A tap on a day of the calendar (yyyy-MM-dd): it becomes the selected and the focused day.
    Q_INVOKABLE void selectDay(const QString &date);
    void selectDay(QDate day);
    // The title bar's arrows: the day before or after the selected one, whose page then shows.
    Q_INVOKABLE void previousDay();
    Q_INVOKABLE void nextDay();
    // The title bar's format buttons.
    Q_INVOKABLE void showWeek() { setFormat(calendar::Format::Week); }
    Q_INVOKABLE void showMonth() { setFormat(calendar::Format::Month); }
    // The calendar's own format button.
    Q_INVOKABLE void cycleFormat() { setFormat(calendar::nextFormat(m_format)); }
    void setFormat(calendar::Format format);
    // The calendar's own arrows: another page; the selected day stays.
    Q_INVOKABLE void pageBack() { page(-1); }
    Q_INVOKABLE void pageForward() { page(1); }
    // A row reopened or deleted its task: it leaves the browser's copy.
    Q_INVOKABLE void removeTask(qint64 id);

    void setTasks(QList<TodoPtr> tasks);

signals:
    void loadingChanged();
    void calendarChanged();

private:
    void attach(const ScreenServices &services) override;
    // May outlive the screen (screen_guard.h).
    QCoro::Task<> loadTask();
    void page(int direction);
    void redraw();
    QDate today() const;

    QPointer<TodoController> m_todos;
    const Clock *m_clock = nullptr;
    RecordListModel<Todo> *m_dayTasks;
    TodoRowActions *m_rowActions = nullptr;
    QList<TodoPtr> m_tasks;
    QSet<QDate> m_daysWithTasks;
    QDate m_focused;
    QDate m_selected;
    calendar::Format m_format = calendar::Format::Week;
    bool m_loading = true;
    bool m_loadFailed = false;
    bool m_loadStarted = false;
};

} // namespace quillmere
