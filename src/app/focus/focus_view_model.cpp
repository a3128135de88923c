/*
 * Shows one task as rows of steps plus its first unfinished step, and turns presses into stored
 * changes. redraw() rebuilds the view from the store's list when that list or the generating flag
 * changes. Step edits go through changeSteps(), which edits the shared task in place and starts
 * storeSteps() to wait for the server and put the old steps back on failure. m_press links the
 * two: it is busy while a change is being saved, and a press is also turned away until the rows
 * have settled. Completing the whole task runs separately, through the completion flow.
 */
#include "focus_view_model.h"

#include "ai/streaming_text.h"
#include "color_values.h"
#include "completion_flow.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/console.h"
#include "support/list_move.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/screens.h"

#include <QQmlEngine>
#include <QTimer>

namespace quillmere {

namespace {

// Turns positions 0, 2, 1 into "0/2/1", so two paths can be compared as text. The separator keeps
// 1, 12 apart from 11, 2.
QString pathKey(const focussteps::StepPath &path) {
    QStringList parts;
    for (const qsizetype i : path)
        parts << QString::number(i);
    return parts.join(QLatin1Char('/'));
}

// "撤销" of a step delete: the step goes back to its row among the task's steps as they are
// now, and the task is stored again (a failure shows the network notice).
QCoro::Task<> restoreStep(QPointer<TodoController> todos, qint64 todoId, int row, Subtask step) {
    if (!todos)
        co_return;
    const TodoPtr t = todos->todos().findById(todoId);
    if (!t)
        co_return;
    // A copy is changed, so the task in the list keeps its present steps while the update is on
    // its way.
    auto restored = std::make_shared<Todo>(*t);
    QList<Subtask> steps = restored->subtasks.value_or(QList<Subtask>());
    // The list may have become shorter since the delete: row 3 with one step left goes in at 1,
    // the end. The row is not negative, as deleteStep() has checked it.
    steps.insert(std::min<qsizetype>(row, steps.size()), std::move(step));
    restored->subtasks = std::move(steps);
    co_await todos->updateTodo(restored);
}

} // namespace

FocusViewModel::FocusViewModel(QObject *parent) : AppViewModel(parent), m_answer(new StreamingText(this)) {}

FocusViewModel::FocusViewModel(const ScreenServices &services, QObject *parent) : FocusViewModel(parent) { attach(services); }

FocusViewModel::~FocusViewModel() = default;

// The pointers must be set first, because connectStore() and adoptScreen() read them and do
// nothing when theirs is null.
void FocusViewModel::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_navigator = s.navigator;
    m_flow = s.completion;
    m_undo = s.undo;
    connectStore();
    adoptScreen();
}

void FocusViewModel::connectStore() {
    if (!m_todos)
        return;
    connect(m_todos->todosModel(), &RecordListModelBase::changed, this, &FocusViewModel::redraw);
    // isGenerating() reads the controller directly, so its change is passed on here besides the
    // redraw.
    connect(m_todos, &TodoController::isGeneratingChanged, this, [this] {
        emit generatingChanged();
        redraw();
    });
}

void FocusViewModel::adoptScreen() {
    // The screen is the navigator's top entry when it is made; completion closes that entry.
    if (m_navigator)
        m_navigator->adopt(Screens::FocusView, this, this);
}

void FocusViewModel::setTodoId(qint64 id) {
    if (m_todoId == id)
        return;
    m_todoId = id;
    emit todoIdChanged();
    redraw();
}

TodoPtr FocusViewModel::task() const {
    if (!m_todos)
        return nullptr;
    const TodoListModel &list = m_todos->todos();
    const qint64 id = m_todoId;
    return list.findById(id);
}

// What was on screen is copied before redrawFromTask() overwrites it, since the comparison needs
// both states. The key holds positions only: when step 0 is deleted, the next one gets the same
// key "0", which is why the row texts are compared too.
void FocusViewModel::redraw() {
    const QString shownKey = m_currentKey;
    const QStringList shownSteps = m_shownSteps;
    redrawFromTask();
    // Another step in the place of the one on screen: a press meant for the old one must not
    // act on it.
    const bool otherStep = m_focusMode && !shownKey.isEmpty() && m_currentKey != shownKey;
    const bool otherRows = PressGuard::shifted(shownSteps, m_shownSteps);
    if (otherStep || otherRows)
        m_press.targetMoved();
    emit viewChanged();
}

// When the task is no longer in the list, the steps, counts and current step are emptied, but
// name, content and colour keep their last values.
void FocusViewModel::redrawFromTask() {
    const TodoPtr t = task();
    m_present = bool(t);
    m_steps.clear();
    m_counts = {};
    m_hasCurrent = false;
    m_currentText.clear();
    m_currentKey.clear();
    if (t) {
        m_name = t->name.value_or(QString());
        m_content = t->content.value_or(QString());
        m_color = colorValue(t->color);
        if (t->subtasks)
            for (const Subtask &s : *t->subtasks)
                m_steps.append(QVariantMap{{QStringLiteral("content"), s.content.value_or(QString())},
                                           {QStringLiteral("isComplete"), s.isComplete}});
        m_counts = focussteps::count(*t);
        // This step can be a nested one, while m_steps and the counts cover the top level only.
        if (const auto path = focussteps::firstUnfinished(t->subtasks)) {
            m_hasCurrent = true;
            const Subtask *step = focussteps::stepAt(t->subtasks, *path);
            m_currentText = step && step->content ? *step->content : QStringLiteral("...");
            m_currentKey = pathKey(*path);
        }
    }
    m_shownSteps.clear();
    for (const QVariant &step : std::as_const(m_steps))
        m_shownSteps << step.toMap().value(QStringLiteral("content")).toString();
}

void FocusViewModel::setFocusMode(bool on) {
    if (m_focusMode == on)
        return;
    m_focusMode = on;
    emit focusModeChanged();
    redraw();
}

QString FocusViewModel::title() const {
    return m_focusMode ? QStringLiteral("正在专注...") : QStringLiteral("任务详情");
}

bool FocusViewModel::isGenerating() const { return m_todos && m_todos->isGenerating(); }

// The task was edited in place, so the same object is set on its row again to make the list tell
// its views. Needs m_todos, which a task found by task() implies.
void FocusViewModel::republish(const TodoPtr &t) {
    TodoListModel &list = m_todos->todos();
    const std::optional<qint64> id = t->id;
    const qsizetype row = list.indexOfId(id);
    if (row >= 0)
        list.replaceAt(row, t);
}

void FocusViewModel::setSavingSteps(bool saving) {
    if (m_press.busy() == saving)
        return;
    m_press.setBusy(saving);
    emit savingStepsChanged();
}

// Returns true once a change has been made and its saving started, not when the server has it.
// `change` runs before this returns and must leave the task untouched when it gives nullopt,
// because nothing is put back in that case.
bool FocusViewModel::changeSteps(const QString &what, const StepChange &change, bool showNow,
                                 std::optional<QString> draft, std::function<void()> onStored) {
    const TodoPtr t = task();
    if (!t) {
        console(QStringLiteral("The task of the focus session is not in the list"));
        return false;
    }
    if (m_press.busy()) {
        // A second press while the first is on its way would act on a list that is about to change.
        console(QStringLiteral("Ignored ") + what + QStringLiteral(": a step change is being saved"));
        return false;
    }
    if (!m_press.settled()) {
        console(QStringLiteral("Ignored ") + what + QStringLiteral(": the steps have just moved"));
        return false;
    }
    // Copied before `change` runs, as that edits the very object the list holds; storeSteps()
    // needs the old steps if the server refuses.
    std::optional<QList<Subtask>> before = t->subtasks;
    const std::optional<Award> award = change(*t);
    if (!award)
        return false;
    setSavingSteps(true);
    if (showNow)
        republish(t);
    startDetached(storeSteps(t, std::move(before), *award, std::move(draft), std::move(onStored)));
    return true;
}

// The parameters live in the coroutine, so storing, rolling back and the undo offer work without
// the screen. Only the last block needs it, hence the test of `self` there.
QCoro::Task<> FocusViewModel::storeSteps(TodoPtr t, std::optional<QList<Subtask>> before, Award award,
                                         std::optional<QString> draft, std::function<void()> onStored) {
    const ScreenGuard self(this);
    QPointer<TodoController> todos = m_todos;
    const bool stored = co_await todos->updateTodo(t);
    if (!todos)
        co_return;
    if (stored) {
        if (award.max > 0)
            startDetached(todos->smallReward(self.get(), false, award.max, award.min));
        if (onStored)
            onStored();
    } else {
        // The server has the old steps: show them again, and say why the change went away.
        t->subtasks = std::move(before);
        TodoListModel &list = todos->todos();
        const std::optional<qint64> id = t->id;
        const qsizetype row = list.indexOfId(id);
        // The row is shown again only if it still holds this same object; a different one put
        // there meanwhile is left alone.
        if (row >= 0 && list.at(row) == t)
            list.replaceAt(row, t);
        if (NoticeCenter *notices = todos->notices())
            notices->show(kNotSavedTitle, kNotSavedText);
    }
    if (self) {
        // After a failed save the typed text is kept, and editorText() gives it back next time; a
        // stored one clears it. Changes made without a draft leave a kept one as it is.
        if (draft)
            self->m_editorDraft = stored ? std::nullopt : draft;
        self->setSavingSteps(false);
        self->redraw();
    }
}

void FocusViewModel::toggleStep(int row) {
    changeSteps(QStringLiteral("a step toggle"), [row](Todo &t) -> std::optional<Award> {
        if (!t.subtasks || row < 0 || row >= t.subtasks->size()) {
            console(QStringLiteral("No step at row %1 to toggle").arg(row));
            return std::nullopt;
        }
        Subtask &step = (*t.subtasks)[row];
        step.isComplete = !step.isComplete;
        // Only marking a step as done brings a filled award; taking the mark off gives the default
        // one.
        return step.isComplete ? Award{20, 1} : Award{};
    }, true);
}

// Works on the first unfinished step at any depth, where toggleStep() reaches top-level rows only.
void FocusViewModel::finishCurrentStep() {
    const QString shown = m_currentKey;
    // The next step shows once the server has stored this one.
    changeSteps(QStringLiteral("a step finish"), [&shown](Todo &t) -> std::optional<Award> {
        const auto path = focussteps::firstUnfinished(t.subtasks);
        // Only the step on screen: a press the screen has not caught up with finishes nothing.
        if (!path || pathKey(*path) != shown) {
            console(QStringLiteral("No unfinished step to finish"));
            return std::nullopt;
        }
        // The path was just found in this same list, so stepAt() cannot give nullptr here.
        focussteps::stepAt(t.subtasks, *path)->isComplete = true;
        return Award{100, 50};
    }, /*showNow=*/false);
}

void FocusViewModel::deleteStep(int row) {
    // Shared by two functions that run at different times: `change` fills it at once, and the undo
    // offer reads it after the server has answered.
    auto removed = std::make_shared<std::optional<Subtask>>();
    const auto change = [row, removed](Todo &t) -> std::optional<Award> {
        if (!t.subtasks || row < 0 || row >= t.subtasks->size()) {
            console(QStringLiteral("No step at row %1 to delete").arg(row));
            return std::nullopt;
        }
        *removed = t.subtasks->takeAt(row);
        return Award{};
    };
    // Offered once the server has the shorter list; the screen may be gone by then.
    const auto offerUndo = [todos = m_todos, undo = m_undo, todoId = m_todoId, row, removed] {
        if (!undo || !*removed)
            return;
        undo->offer(UndoCenter::kDeletedTitle, kStepDeletedText, [undo, todos, todoId, row, step = **removed] {
            if (undo)
                undo->track(restoreStep(todos, todoId, row, step));
        });
    };
    changeSteps(QStringLiteral("a step delete"), change, true, std::nullopt, offerUndo);
}

// A move that moveWithin() turns down gives nullopt, so nothing is sent to the server.
void FocusViewModel::moveStep(int from, int to) {
    changeSteps(QStringLiteral("a step move"), [from, to](Todo &t) -> std::optional<Award> {
        if (!t.subtasks || !moveWithin(*t.subtasks, from, to))
            return std::nullopt;
        return Award{};
    }, true);
}

void FocusViewModel::dropStep(int from, int gap) { moveStep(from, int(focussteps::finalPosition(from, gap))); }

// A draft left by a failed save goes before the task's own steps, so the typed text is not lost.
QString FocusViewModel::editorText() const {
    if (m_editorDraft)
        return *m_editorDraft;
    const TodoPtr t = task();
    return t ? focussteps::editorText(*t) : QString();
}

// `text` may be captured by reference because the change runs before changeSteps() returns; the
// draft is a copy of its own for the wait.
bool FocusViewModel::saveEditor(const QString &text) {
    return changeSteps(QStringLiteral("a step edit"), [&text](Todo &t) -> std::optional<Award> {
        t.subtasks = focussteps::mergeEditedLines(t.subtasks, text);
        return Award{};
    }, true, text);
}

// True means the press was used up by leaving focus mode and the screen stays; false lets the
// screen close. From focus mode it therefore takes two presses to leave.
bool FocusViewModel::stepBack() {
    if (m_focusMode) {
        setFocusMode(false);
        return true;
    }
    // The store outlives the screen, which closes now (or a notice that was showing does).
    QPointer<TodoController> todos = m_todos;
    // With the controller as context, the timer's call is dropped if the controller goes first.
    QTimer::singleShot(kClearFocusDelayMs, todos, [todos] {
        if (todos)
            startDetached(todos->setFocusTodo(-1));
    });
    return false;
}

void FocusViewModel::complete(QObject *context) {
    const TodoPtr t = task();
    if (!t || !m_flow) {
        console(QStringLiteral("The task to complete is not in the list"));
        return;
    }
    startDetached(runCompletion(context, t));
}

// Focus mode ends first, so the screen is back on the task's details even if the completion is
// then called off.
void FocusViewModel::completeMainTask(QObject *context) {
    setFocusMode(false);
    complete(context);
}

// The task is held by its shared pointer, so it stays valid through the flow even if the list
// drops it.
QCoro::Task<> FocusViewModel::runCompletion(QPointer<QObject> context, TodoPtr t) {
    const ScreenGuard self(this);
    QPointer<CompletionFlow> flow = m_flow;
    const bool completed = co_await flow->CompeleteTask(context, t);
    // Resumed inside the rating dialog's signal: the screen closes on the next turn.
    self.later([completed](FocusViewModel *vm) { vm->afterCompletion(completed); });
}

// Without completion nothing closes and the screen stays as it is.
void FocusViewModel::afterCompletion(bool completed) {
    // The flow went back once: that closed this screen, or only a notice that was showing.
    if (completed && m_navigator)
        m_navigator->close(this);
}

} // namespace quillmere
