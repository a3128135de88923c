/*
 * Completes a task in one chain of coroutines: completeTask starts run, which finds the task by id
 * and awaits CompeleteTask, which awaits the rating dialog. Only after a rating is the shared task
 * object changed in place and the list refreshed, with the requests started but not awaited.
 * sendCompletion then takes the change back if the server refuses it. Whatever may be destroyed
 * during a wait is held in a QPointer and tested again after it.
 */
#include "completion_flow.h"

#include "difficulty_selector.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/navigator.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace quillmere {

QCoro::Task<std::optional<QVariantMap>> QmlRatingDialogHost::showRating(QPointer<QObject> context) {
    auto *item = qobject_cast<QQuickItem *>(context.data());
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    // The dialog is parented to the window's content item, so an item without a window cannot show
    // one. A null context also ends here, as the cast then yields null.
    if (!item || !item->window() || !engine) {
        console(QStringLiteral("The rating dialog needs a screen item shown in a window"));
        co_return std::nullopt;
    }
    QQmlComponent component(engine, kDialogUrl);
    QObject *dialog = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(item->window()->contentItem())}});
    if (!dialog) {
        console(component.errorString());
        co_return std::nullopt;
    }
    auto *selector = dialog->property("selector").value<DifficultySelector *>();
    // Without a selector nothing could ever report a result and the wait below would not end. The
    // dialog has not been opened yet, so it is deleted directly.
    if (!selector) {
        delete dialog;
        co_return std::nullopt;
    }
    QPointer<QObject> guard(dialog);
    QMetaObject::invokeMethod(dialog, "open");
    const auto [rated, result] = co_await qCoro(selector, &DifficultySelector::finished);
    if (guard)
        guard->deleteLater(); // after its closing transition has started
    // A dismissal arrives through the same signal with an empty map. Passed on as a result, it
    // would complete the task with the fallbacks 1 and 1000.
    if (!rated)
        co_return std::nullopt;
    co_return result;
}

CompletionFlow::CompletionFlow(TodoController *todos, Navigator *navigator, const Clock &clock,
                               RatingDialogHost *dialogs, QObject *parent)
    : QObject(parent), m_todos(todos), m_navigator(navigator), m_clock(clock), m_dialogs(dialogs) {}

QCoro::Task<bool> CompletionFlow::CompeleteTask(QPointer<QObject> context, TodoPtr task) {
    // Copied before the wait: the rating may stay open for a long time.
    QPointer<TodoController> todos = m_todos;
    QPointer<Navigator> navigator = m_navigator;
    const Clock *clock = &m_clock;

    const std::optional<QVariantMap> result = co_await m_dialogs->showRating(context);
    if (!result || !task || !todos)
        co_return false;
    const qint64 difficulty = result->value(QStringLiteral("difficulty"), 1).toLongLong();
    const qint64 basePoints = result->value(QStringLiteral("basePoints"), 1000).toLongLong();

    // Kept before the overwrite, because sendCompletion needs the old level to undo a refused
    // completion.
    const std::optional<qint64> previousLevel = task->level;
    task->level = difficulty;
    startDetached(todos->smallReward(context, true, basePoints, 0));
    startDetached(todos->setFocusTodo(-1));
    task->completeTime = DateTime::nowLocal(*clock);
    // Shown as completed at once, not only when the server has answered.
    todos->todos().refresh();
    startDetached(sendCompletion(todos, task, previousLevel));
    if (navigator)
        navigator->closeNoticeOrScreen();
    co_return true;
}

QCoro::Task<> CompletionFlow::sendCompletion(QPointer<TodoController> todos, TodoPtr task,
                                            std::optional<qint64> previousLevel) {
    // The time sent marks this attempt. If the task is reopened, or completed again at another
    // time, while the request is under way, the times differ and a late refusal leaves the newer
    // state alone.
    const std::optional<DateTime> sent = task->completeTime;
    const bool stored = co_await todos->updateTodo(task);
    if (stored || !todos || task->completeTime != sent)
        co_return;
    // Refused (the store has said so): the task is open again, where it was.
    task->completeTime.reset();
    task->level = previousLevel;
    todos->todos().refresh();
}

void CompletionFlow::completeTask(QObject *context, qint64 todoId, const QJSValue &callback) {
    startDetached(run(context, todoId, callback));
}

// The arguments are taken by value since the coroutine goes on after completeTask has returned.
QCoro::Task<> CompletionFlow::run(QPointer<QObject> context, qint64 todoId, QJSValue callback) {
    QPointer<CompletionFlow> self(this);
    TodoPtr task;
    if (m_todos) {
        TodoListModel &list = m_todos->todos();
        task = list.findById(todoId);
    }
    // A task that is not found skips the dialog and is still reported, as false.
    const bool completed = task ? co_await CompeleteTask(context, task) : false;
    if (!self)
        co_return;
    emit finished(todoId, completed);
    if (callback.isCallable())
        callback.call({QJSValue(completed)});
}

} // namespace quillmere
