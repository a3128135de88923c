/*
 * Holds a private list of finished tasks and derives the calendar and the selected day's rows from
 * it. load() fetches the list once and passes it to setTasks(); redraw() then rebuilds the set of
 * days with tasks and the rows, and tells QML to read the cells again. Two dates steer the view:
 * the selected day decides the rows, the focused day decides the page. Choosing a day moves both,
 * paging moves only the focused one.
 */
#include "browser_view_model.h"

#include "controllers/todo_controller.h"
#include "home_view_model.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/app_error.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "todo_row_actions.h"

namespace quillmere {

// cells() sends a CellKind to QML as a plain int, where it is read as a DayKind. The build stops
// here if the two enums stop matching.
static_assert(int(calendar::CellKind::Blank) == BrowserViewModel::Blank &&
              int(calendar::CellKind::Selected) == BrowserViewModel::Selected &&
              int(calendar::CellKind::Today) == BrowserViewModel::Today &&
              int(calendar::CellKind::WithTasks) == BrowserViewModel::WithTasks &&
              int(calendar::CellKind::Faint) == BrowserViewModel::Faint);

BrowserViewModel::BrowserViewModel(QObject *parent)
    : AppViewModel(parent), m_dayTasks(new RecordListModel<Todo>(HomeViewModel::rowRoles(), this)) {}

BrowserViewModel::BrowserViewModel(const ScreenServices &services, QObject *parent) : BrowserViewModel(parent) { attach(services); }

void BrowserViewModel::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_clock = s.clock;
    m_rowActions = new TodoRowActions(s, this);
    const ScreenGuard self(this);
    // Lets the row actions find tasks in this screen's own list. The guard makes the look-up
    // answer null once the screen is gone.
    m_rowActions->setMoreTasks([self](qint64 id) -> TodoPtr {
        if (!self)
            return nullptr;
        for (const TodoPtr &t : std::as_const(self->m_tasks))
            if (t->id == id)
                return t;
        return nullptr;
    });
    // Clamped so that both dates start inside the calendar even when the clock is outside its
    // range.
    m_selected = m_focused = calendar::clampToRange(today());
    redraw();
}

QDate BrowserViewModel::today() const { return DateTime::nowLocal(*m_clock).date(); }

QVariantList BrowserViewModel::weekdays() const {
    QVariantList out;
    const QStringList &names = calendar::weekdayNames();
    // The names start on Monday, so indexes 5 and 6 are Saturday and Sunday.
    for (int i = 0; i < names.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("name"), names.at(i)}, {QStringLiteral("weekend"), i >= 5}});
    return out;
}

QVariantList BrowserViewModel::cells() const {
    // Read once, so the whole page is compared with the same date even if midnight passes
    // meanwhile.
    const QDate now = today();
    QVariantList out;
    for (const QDate &day : calendar::pageDays(m_focused, m_format)) {
        const auto kind = calendar::cellKind(day, m_focused, m_selected, now, m_daysWithTasks.contains(day));
        out.append(QVariantMap{{QStringLiteral("date"), calendar::dayText(day)},
                               {QStringLiteral("day"), day.day()},
                               {QStringLiteral("kind"), int(kind)}});
    }
    return out;
}

void BrowserViewModel::load() {
    if (m_loadStarted)
        return;
    // Set before the coroutine starts and not reset, so further calls do nothing, even after a
    // failed fetch.
    m_loadStarted = true;
    startDetached(loadTask());
}

QCoro::Task<> BrowserViewModel::loadTask() {
    const ScreenGuard self(this);
    // A local copy, because the members may be gone when the coroutine resumes after co_await.
    QPointer<TodoController> todos = m_todos;
    QList<Todo> fetched;
    bool answered = false;
    bool refused = false; // the server answered, with something other than the list
    if (todos) {
        try {
            fetched = co_await todos->getCompletedTodos();
            answered = true;
        } catch (const AppError &error) {
            console(QStringLiteral("Error fetching completed todos: ") + error.toString());
            // These two kinds count as an answer that was not usable and lead to the load-failed
            // notice; other kinds lead to the network notice.
            refused = error.kind() == AppError::Kind::Exception || error.kind() == AppError::Kind::FormatException;
        }
    }
    // Members may be touched only after this check, as the screen can close during the fetch.
    if (!self)
        co_return;
    if (!answered && todos) {
        if (!refused)
            todos->showNetworkFailure();
        else if (todos->notices())
            todos->notices()->show(kLoadFailedTitle, kLoadFailedText);
    }
    // A missing task store also counts as a failure, but without a notice.
    m_loadFailed = !answered;
    QList<TodoPtr> tasks;
    tasks.reserve(fetched.size());
    for (Todo &t : fetched)
        tasks.append(std::make_shared<Todo>(std::move(t)));
    // After a failure this passes an empty list. The rows are in place before loading turns false,
    // so QML does not see a loaded screen with old rows.
    setTasks(std::move(tasks));
    m_loading = false;
    emit loadingChanged();
}

void BrowserViewModel::setTasks(QList<TodoPtr> tasks) {
    m_tasks = std::move(tasks);
    redraw();
}

void BrowserViewModel::selectDay(const QString &date) {
    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid())
        selectDay(day);
}

void BrowserViewModel::selectDay(QDate day) {
    // A day out of range changes nothing, so previousDay() on the first day stays there.
    if (!day.isValid() || day < calendar::kFirstDay || day > calendar::kLastDay)
        return;
    m_selected = m_focused = day;
    redraw();
}

void BrowserViewModel::previousDay() { selectDay(m_selected.addDays(-1)); }

// Steps from the selected day, not the focused one: after paging away, the arrow brings the view
// back to the page beside the selection.
void BrowserViewModel::nextDay() { selectDay(m_selected.addDays(1)); }

void BrowserViewModel::setFormat(calendar::Format format) {
    if (format == m_format)
        return;
    m_format = format;
    redraw();
}

void BrowserViewModel::page(int direction) {
    const QDate focused = calendar::pageStep(m_focused, m_format, direction);
    // An invalid date means there is no page in that direction.
    if (!focused.isValid())
        return;
    m_focused = focused;
    // The selected day and the tasks are unchanged, so the rows need no redraw().
    emit calendarChanged();
}

void BrowserViewModel::removeTask(qint64 id) {
    const auto before = m_tasks.size();
    m_tasks.removeIf([id](const TodoPtr &t) { return t->id == id; });
    if (m_tasks.size() != before)
        redraw();
}

void BrowserViewModel::redraw() {
    const QList<TodoController::DayGroup> groups = TodoController::groupTodosByDate(m_tasks);
    m_daysWithTasks.clear();
    QList<TodoPtr> day;
    for (const auto &group : groups) {
        m_daysWithTasks.insert(group.first);
        if (group.first == m_selected && day.isEmpty())
            day = group.second;
    }
    // The rows are updated before the signal because dayIsEmpty, which reads them, is notified by
    // calendarChanged.
    m_dayTasks->syncTo(day, [](const Todo &t) { return t.id.value_or(-1); });
    emit calendarChanged();
}

} // namespace quillmere
