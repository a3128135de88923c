/*
 * Splits the task store's list into the now, later and completed sections of the task page and
 * writes the user's moves back into the store. The sections hold the store's own task objects, so
 * a drag or swipe edits those objects, refreshes the store's list and sends the change without
 * waiting. The store's change signal leads back to rebuildSections, the one place that decides
 * which section a task is in and where. When the server refuses a change, the sending coroutine
 * restores the old values, but only where the sent value still stands.
 */
#include "home_view_model.h"

#include "color_values.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "settings/app_settings.h"
#include "support/colors.h"
#include "support/emoji_split.h"
#include "support/list_move.h"

#include <QPointer>

#include <algorithm>

namespace quillmere {

namespace {

// What a task row shows and acts on. The row takes them as one object, the `row` role; the
// separate roles are for the lists' own rules.
const QList<TodoSectionModel::Role> &rowFields() {
    // Built once and shared: the three section models copy these roles, and the `row` role walks
    // them again on each read.
    static const QList<TodoSectionModel::Role> fields = {
        {"todoId", [](const Todo &t) { return QVariant::fromValue(t.id.value_or(-1)); }},
        {"name", [](const Todo &t) { return t.name.value_or(QString()); }},
        {"emoji", [](const Todo &t) { return splitEmoji(t.name.value_or(QString())).emoji; }},
        {"title", [](const Todo &t) { return splitEmoji(t.name.value_or(QString())).title; }},
        {"content", [](const Todo &t) { return t.content.value_or(QString()); }},
        {"status", [](const Todo &t) { return t.status ? QVariant::fromValue(*t.status) : QVariant(); }},
        {"isCompleted", [](const Todo &t) { return t.isCompleted(); }},
        {"colorText", [](const Todo &t) { return t.color.value_or(QString()); }},
        {"taskColor", [](const Todo &t) { return QVariant::fromValue(colorValue(t.color)); }},
    };
    return fields;
}

} // namespace

QList<TodoSectionModel::Role> HomeViewModel::rowRoles() {
    QList<TodoSectionModel::Role> roles = rowFields();
    roles += {
        {"argb", [](const Todo &t) { return QVariant::fromValue(colorFromString(t.color ? &*t.color : nullptr)); }},
        {"timeText", [](const Todo &t) { return t.completeTime ? t.completeTime->format(QStringLiteral("HH:mm")) : QString(); }},
        {"taskIndex", [](const Todo &t) { return QVariant::fromValue(t.index.value_or(0)); }},
        {"row", [](const Todo &t) {
             // Filled from the task on each read, under the same names as the separate roles.
             QVariantMap row;
             for (const TodoSectionModel::Role &field : rowFields())
                 row.insert(QString::fromLatin1(field.name), field.get(t));
             return QVariant(row);
         }},
    };
    return roles;
}

// The models are made here, before the other constructor attaches the services, because attaching
// fills them straight away.
HomeViewModel::HomeViewModel(QObject *parent)
    : AppViewModel(parent), m_now(new TodoSectionModel(rowRoles(), this)),
      m_later(new TodoSectionModel(rowRoles(), this)), m_completed(new TodoSectionModel(rowRoles(), this)) {}

HomeViewModel::HomeViewModel(const ScreenServices &services, QObject *parent) : HomeViewModel(parent) { attach(services); }

void HomeViewModel::attach(const ScreenServices &s) { watch(s.todos, s.settings); }

void HomeViewModel::watch(TodoController *todos, AppSettings *settings) {
    m_todos = todos;
    m_settings = settings;
    // Without both objects nothing is connected: the sections stay empty and the dashboard keeps
    // its default flags.
    if (!m_todos || !m_settings)
        return;
    readDashboardSettings();
    connect(m_todos->todosModel(), &RecordListModelBase::changed, this, &HomeViewModel::rebuildSections);
    connect(m_todos, &TodoController::dependentsChanged, this, &HomeViewModel::readDashboardSettings);
    rebuildSections();
}

void HomeViewModel::readDashboardSettings() {
    m_showTimer = m_settings->showTimer();
    m_showHourCount = m_settings->showHourCount();
    emit dashboardChanged();
}

// A completion time outranks the status, so a finished task with status 1 is listed as completed,
// not later. An unfinished task with status 0 but no id, or with no status, is in no section.
void HomeViewModel::rebuildSections() {
    QList<TodoPtr> now, later, completed;
    for (const TodoPtr &t : m_todos->todos().items()) {
        if (t->completeTime)
            completed.append(t);
        else if (t->status == 0 && t->id)
            now.append(t);
        else if (t->status == 1)
            later.append(t);
    }
    // Highest index first, a missing index counting as 0; equal indices keep the store's order.
    // The later section isn't sorted and follows the store.
    std::stable_sort(now.begin(), now.end(),
                     [](const TodoPtr &a, const TodoPtr &b) { return a->index.value_or(0) > b->index.value_or(0); });
    std::stable_sort(completed.begin(), completed.end(),
                     [](const TodoPtr &a, const TodoPtr &b) { return *a->completeTime > *b->completeTime; });
    // Rows are matched by task id (the record itself for a task without one), so a change moves,
    // adds or removes rows instead of resetting the list and its scroll position.
    const auto key = [](const Todo &t) { return t.id ? *t.id : qint64(reinterpret_cast<quintptr>(&t)); };
    m_now->syncTo(now, key);
    m_later->syncTo(later, key);
    m_completed->syncTo(completed, key);
}

void HomeViewModel::setUp(bool refreshOnOpen) {
    if (refreshOnOpen)
        startDetached(refreshData());
}

QCoro::QmlTask HomeViewModel::refresh() { return refreshData(); }

QCoro::Task<> HomeViewModel::refreshData() {
    // The screen can close while the fetch runs; the guard is checked before any member is touched
    // again.
    const ScreenGuard self(this);
    m_refreshing = true;
    emit refreshingChanged();
    co_await m_todos->fetchAllTodos();
    if (!self)
        co_return;
    m_refreshing = false;
    emit refreshingChanged();
}

void HomeViewModel::handleReorder(int oldPosition, int newPosition) {
    // Moving down, the row's own old place is still counted: from 1 to a reported 3 ends at 2.
    // Moving up needs no correction, so 3 to 1 stays 1.
    moveNowTask(oldPosition, newPosition > oldPosition ? newPosition - 1 : newPosition);
}

void HomeViewModel::moveNowTask(int from, int to) {
    QList<TodoPtr> list = m_now->items();
    if (!moveWithin(list, from, to))
        return;

    // Numbered from the bottom: the last row gets 0, the top row the highest index.
    QMap<qint64, qint64> indices;
    QList<std::pair<qint64, qint64>> order;
    // With A, B, C and A dragged to the end, the list is B, C, A: A gets 0, C gets 1 and B gets 2,
    // which the descending sort shows in that same order.
    for (qsizetype i = list.size() - 1, index = 0; i >= 0; --i, ++index) {
        const qint64 id = list.at(i)->id.value_or(0);
        indices.insert(id, index);
        order.append({id, index});
    }
    QList<std::pair<TodoPtr, std::optional<qint64>>> previous;
    for (const auto &[id, index] : order) {
        const qsizetype row = m_todos->todos().indexOfId(id);
        if (row >= 0) {
            const TodoPtr todo = m_todos->todos().at(row);
            // The old index has to be noted before it is overwritten, since sendOrder puts it back
            // if the server refuses.
            previous.append({todo, todo->index});
            todo->index = index;
        }
    }
    m_todos->todos().refresh();
    startDetached(sendOrder(indices, previous));
}

QCoro::Task<> HomeViewModel::sendOrder(QMap<qint64, qint64> indices,
                                       QList<std::pair<TodoPtr, std::optional<qint64>>> previous) {
    // After the wait only this pointer and the arguments are used, never a member, so a refused
    // order is undone in the store even when the page is gone.
    QPointer<TodoController> todos = m_todos;
    const bool stored = co_await todos->updateIndex(indices);
    if (stored || !todos)
        co_return;
    // Refused: the rows go back where they were, unless they were moved again meanwhile.
    bool changed = false;
    for (const auto &[todo, index] : previous) {
        // Checked task by task: one sent with 2 that has since been given 4 keeps the 4, while the
        // others go back.
        if (todo->id && todo->index == indices.value(*todo->id)) {
            todo->index = index;
            changed = true;
        }
    }
    if (changed)
        todos->todos().refresh();
}

void HomeViewModel::changeStatus(qint64 id, qint64 status) {
    const qsizetype row = m_todos->todos().indexOfId(id);
    if (row < 0)
        return;
    const TodoPtr todo = m_todos->todos().at(row);
    const std::optional<qint64> previous = todo->status;
    todo->status = status; // in place: the row moves before the server answers
    m_todos->todos().refresh();
    startDetached(sendStatus(todo, previous));
}

QCoro::Task<> HomeViewModel::sendStatus(TodoPtr todo, std::optional<qint64> previous) {
    QPointer<TodoController> todos = m_todos;
    // Copied before the wait because the task object is shared and another swipe may change its
    // status meanwhile.
    const std::optional<qint64> sent = todo->status;
    const bool stored = co_await todos->updateTodo(todo);
    if (stored || !todos)
        co_return;
    // Refused: the row goes back, unless it was moved again meanwhile.
    if (todo->status == sent) {
        todo->status = previous;
        todos->todos().refresh();
    }
}

void HomeViewModel::postpone(qint64 id) { changeStatus(id, 1); }

// The task keeps its index, so it returns to the place in the now section which that index gives
// it.
void HomeViewModel::restoreToday(qint64 id) { changeStatus(id, 0); }

} // namespace quillmere
