/*
 * Carries out what a task row offers: each action takes a task id, then changes the task through
 * the store, opens a screen, saves a template or offers an undo. Lookups by id ask the task store
 * first and then, except in canStartNow(), the function given to setMoreTasks(). The service
 * pointers are null until attach() has run. Actions that return nothing start a detached coroutine
 * and do not wait for it, while reopen() and saveEdit() hand QML a task it can await.
 */
#include "todo_row_actions.h"

#include "color_values.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "controllers/todo_template_controller.h"
#include "support/colors.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/console.h"
#include "support/navigator.h"
#include "support/screens.h"
#include "support/notice_center.h"
#include "support/undo_center.h"

#include <QPointer>

namespace quillmere {

namespace {

// A missing store gives a null pointer too, so callers test one result instead of two.
TodoPtr findTodo(TodoController *todos, qint64 id) {
    if (!todos)
        return nullptr;
    return todos->todos().findById(id);
}

// The fields a reopened task keeps; times and status are the caller's to set.
Todo baseCopy(const Todo &t) {
    Todo copy;
    copy.name = t.name;
    copy.id = t.id;
    copy.content = t.content;
    copy.level = t.level;
    copy.subtasks = t.subtasks;
    copy.owner = t.owner;
    copy.index = t.index;
    copy.color = t.color;
    return copy;
}

// A copy that a status change sends: everything else as it is (the server stores the whole
// task, so a field left out would be erased).
Todo statusCopy(const Todo &t, qint64 status) {
    Todo copy = t;
    copy.status = status;
    return copy;
}

// A free function with its own QPointer, so the delayed delete does not depend on the row object
// still existing; if the store is gone by then, nothing is sent.
QCoro::Task<> deleteHidden(QPointer<TodoController> todos, qint64 id) {
    if (todos)
        co_await todos->deleteHiddenTodo(id);
}

} // namespace

TodoRowActions::TodoRowActions(QObject *parent) : AppViewModel(parent) {}

// Attaches at once for callers that already hold the services; the other constructor leaves the
// pointers null until attach() is called.
TodoRowActions::TodoRowActions(const ScreenServices &services, QObject *parent) : TodoRowActions(parent) { attach(services); }

void TodoRowActions::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_templates = s.templates;
    m_notices = s.notices;
    m_navigator = s.navigator;
    m_undo = s.undo;
    // The whole set is kept as well, because startNowTask() derives the services for
    // startnow::startTask from it.
    m_services = s;
}

QVariantList TodoRowActions::palette() const {
    QVariantList out;
    for (const Argb c : kTaskPalette)
        out << colorToString(c);
    return out;
}

QVariantList TodoRowActions::paletteColors() const { return colorValues(kTaskPalette); }

QString TodoRowActions::normalizedColor(const QString &colorText) const {
    return colorToString(colorFromString(colorText));
}

void TodoRowActions::startFocus(qint64 id, const QVariant &origin) {
    const TodoPtr todo = find(id);
    // A task without an id is skipped just like one that was not found.
    if (!todo || !todo->id)
        return;
    // A QCoro task runs up to its first wait when it is called, so the focus change is under way
    // before the screen is pushed; the rest of it is not waited for.
    startDetached(m_todos->setFocusTodo(id));
    QVariantMap properties{{QStringLiteral("todoId"), id}};
    // Without an origin the key is left out altogether, rather than passed on as an invalid value.
    if (origin.isValid())
        properties.insert(QStringLiteral("handOverFrom"), origin);
    if (m_navigator)
        m_navigator->push(Screens::FocusView, properties);
}

// Changes nothing itself: the task stays as it is until whoever is connected to the signal runs
// the flow.
void TodoRowActions::complete(qint64 id) { emit completionRequested(id); }

TodoPtr TodoRowActions::find(qint64 id) const {
    // The store wins when both sources know the id, so an action works on the store's task rather
    // than on the other list's.
    if (TodoPtr todo = findTodo(m_todos, id))
        return todo;
    // Calling an empty std::function throws, hence the test before the call.
    return m_moreTasks ? m_moreTasks(id) : nullptr;
}

QCoro::QmlTask TodoRowActions::reopen(qint64 id) { return reopenTask(id); }

QCoro::Task<> TodoRowActions::reopenTask(qint64 id) {
    const TodoPtr todo = find(id);
    if (!todo)
        co_return;
    // Reopened: no completion or start time; the creation time and status stay.
    auto copy = std::make_shared<Todo>(baseCopy(*todo));
    // baseCopy() left these two at their defaults, so they are put back here. The completion and
    // start times are left out on purpose: their absence is what reopens the task.
    copy->createTime = todo->createTime;
    copy->status = todo->status;
    co_await m_todos->updateTodo(copy);
}

// Shared by backToNow(), which sends status 0, and moveToLater(), which sends 1. It returns before
// the store has answered, so callers learn nothing about a failure.
void TodoRowActions::sendStatus(qint64 id, qint64 status) {
    const TodoPtr todo = find(id);
    if (!todo || !todo->id)
        return;
    startDetached(m_todos->updateTodo(std::make_shared<Todo>(statusCopy(*todo, status))));
}

bool TodoRowActions::canStartNow(qint64 id) const {
    const TodoPtr todo = findTodo(m_todos, id); // only the store's tasks: the session shows those
    return todo && startnow::offered(*todo);
}

void TodoRowActions::startNow(qint64 id) { startDetached(startNowTask(id)); }

QCoro::Task<startnow::Outcome> TodoRowActions::startNowTask(qint64 id) {
    // The flag is tested and set with no wait in between, so two quick presses cannot both get
    // through. The ignored press ends with NotStartable.
    if (m_startNow.busy()) {
        console(QStringLiteral("Ignored start now: one is on its way"));
        co_return startnow::Outcome::NotStartable;
    }
    const ScreenGuard self(this);
    m_startNow.setBusy(true);
    const startnow::Outcome outcome = co_await startnow::startTask(startnow::servicesOf(m_services), id);
    // The object may be destroyed during the wait, and the busy flag goes with it; the outcome is
    // a local and can be returned either way.
    if (self)
        self->m_startNow.setBusy(false);
    co_return outcome;
}

void TodoRowActions::backToNow(qint64 id) { sendStatus(id, 0); }

void TodoRowActions::showDetails(qint64 id) {
    if (m_navigator)
        m_navigator->push(Screens::TodoDetailPage, {{QStringLiteral("todoId"), id}});
}

void TodoRowActions::showDetails(qint64 id, const QVariant &onClosed) {
    if (m_navigator)
        m_navigator->push(Screens::TodoDetailPage, {{QStringLiteral("todoId"), id}}, onClosed);
}

void TodoRowActions::moveToLater(qint64 id) { sendStatus(id, 1); }

void TodoRowActions::saveAsTemplate(qint64 id) {
    const TodoPtr todo = find(id);
    if (!todo || !todo->id)
        return;
    TodoTemplate tmpl;
    tmpl.name = todo->name;
    tmpl.content = todo->content;
    tmpl.color = todo->color;
    // A task without a step list gives a template without steps. A step without content becomes an
    // empty text, so the count and order stay: "a", none, "c" is saved as "a", "", "c".
    if (todo->subtasks)
        for (const Subtask &s : *todo->subtasks)
            tmpl.subtasks.append(s.content.value_or(QString()));
    startDetached(saveTemplate(tmpl));
}

// Takes the template by value, because saveAsTemplate() returns, and its local is gone, while this
// coroutine still waits.
QCoro::Task<> TodoRowActions::saveTemplate(TodoTemplate tmpl) {
    // Both pointers are copied before the wait so that no member is read after it; the row object
    // may be gone by then.
    QPointer<TodoTemplateController> templates = m_templates;
    QPointer<NoticeCenter> notices = m_notices;
    // "成功" only once the server has it; a refusal brings the store's own notice.
    if (!templates)
        co_return;
    const bool stored = co_await templates->addTemplate(std::move(tmpl));
    if (!stored || !notices)
        co_return;
    notices->show(QStringLiteral("成功"), QStringLiteral("任务已保存为模板"), NoticeStyle{true, 0xFF4CAF50, 0xFFFFFFFF, 2000});
}

void TodoRowActions::deleteTodo(qint64 id) {
    const TodoPtr todo = find(id);
    if (!todo || !todo->id)
        return;
    // Without an undo center, or when the store does not hide the task, there is nothing to bring
    // back, so the deletion is sent right away.
    if (!m_undo || !m_todos->hideTodo(id)) {
        startDetached(m_todos->deleteTodo(id));
        return;
    }
    const QPointer<TodoController> todos = m_todos;
    // The first callback brings the task back, the second deletes it for good. Both hold the store
    // by QPointer and not the row object, since the offer can outlast the row.
    m_undo->offer(
        UndoCenter::kDeletedTitle, kDeletedText,
        [todos, id] {
            if (todos)
                todos->showHiddenTodo(id);
        },
        [todos, id] { return deleteHidden(todos, id); });
}

QCoro::QmlTask TodoRowActions::saveEdit(qint64 id, const QString &name, const QString &content,
                                        const QString &colorText) {
    return saveEditTask(id, name, content, colorText);
}

// The texts come by value so that the coroutine owns them, whatever happens to the caller's
// strings while it waits.
QCoro::Task<bool> TodoRowActions::saveEditTask(qint64 id, QString name, QString content, QString colorText) {
    const TodoPtr todo = find(id);
    if (!todo || name.isEmpty())
        co_return false;
    // Only the three edited fields change; the times, status and steps stay.
    auto edited = std::make_shared<Todo>(*todo);
    edited->name = name; // as typed, not trimmed
    edited->content = content;
    edited->color = colorText;
    co_return co_await m_todos->updateTodo(edited, false);
}

} // namespace quillmere
