#include "break_button_view_model.h"

#include "ai/ai_helper.h"
#include "ai/streaming_text.h"
#include "screen_services.h"
#include "support/notice_center.h"
#include "focus_steps.h"
#include "support/console.h"

namespace quillmere {

BreakButtonViewModel::BreakButtonViewModel(QObject *parent) : AppViewModel(parent) {}

BreakButtonViewModel::BreakButtonViewModel(const ScreenServices &services, QObject *parent) : BreakButtonViewModel(parent) { attach(services); }

void BreakButtonViewModel::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_ai = s.ai;
    connectStore();
}

void BreakButtonViewModel::connectStore() {
    if (m_todos)
        connect(m_todos, &TodoController::isGeneratingChanged, this, &BreakButtonViewModel::isGeneratingChanged);
}

void BreakButtonViewModel::setTodoId(qint64 id) {
    if (m_todoId == id)
        return;
    m_todoId = id;
    emit todoIdChanged();
}

// A breakdown already running keeps the text it was started with, since breakDown() holds its own
// pointer.
void BreakButtonViewModel::setAnswer(StreamingText *answer) {
    if (m_answer == answer)
        return;
    m_answer = answer;
    emit answerChanged();
}

void BreakButtonViewModel::generate() {
    if (!m_todos || !m_ai || m_todos->isGenerating())
        return;
    const qint64 id = m_todoId;
    const TodoListModel &list = m_todos->todos();
    TodoPtr task = list.findById(id);
    if (!task) {
        console(QStringLiteral("No task %1 to break down").arg(id));
        return;
    }
    startDetached(breakDown(m_todos, m_ai, std::move(task), m_answer));
}

QCoro::Task<BreakButtonViewModel::Result> BreakButtonViewModel::breakDown(QPointer<TodoController> todos,
                                                                         QPointer<AiHelper> ai, TodoPtr task,
                                                                         QPointer<StreamingText> answer, Mode mode) {
    // A QCoro task runs at once up to its first wait, so the flag is up before generate() returns
    // and a second press finds it.
    todos->setIsGenerating(true);
    if (answer)
        answer->clear();
    // The answer is read from this breakdown's own text, shown live in the screen's field: the
    // steps are stored even when the screen closed while the answer was streaming.
    StreamingText received;
    // The field gets the whole text so far, not just the new piece. The connection ends when
    // either object goes, so the captured reference to `received` is not used after the coroutine
    // has ended.
    if (answer)
        QObject::connect(&received, &StreamingText::appended, answer.data(),
                         [&received, answer] { answer->setText(received.text()); });
    Result result;
    try {
        if (!ai) {
            result.failure = AiHelper::Failure::NoProvider;
        } else if (mode == Mode::Quiet) {
            const AiHelper::Outcome outcome = co_await ai->streamQuietly(&received, AiHelper::getDecomposePrompt(*task));
            result.failure = outcome.failure;
        } else {
            co_await ai->ChatWithAI(&received, AiHelper::getDecomposePrompt(*task));
        }
    } catch (const std::exception &error) {
        // The client reports its own failures; this only keeps the flag from sticking.
        console(QStringLiteral("Breakdown failed: ") + QString::fromUtf8(error.what()));
        result.failure = AiHelper::Failure::Failed;
    }
    // Without the controller there is neither a list to change nor a flag to drop; the result then
    // reports 0 steps.
    if (!todos)
        co_return result;
    QList<Subtask> steps = focussteps::stepsFromAnswer(received.text());
    result.steps = steps.size();
    if (mode == Mode::Shown) {
        // In place: the store's list holds the steps at once; the screen redraws as the flag drops.
        task->subtasks = std::move(steps);
        // Not waited for, so `stored` stays false in this mode even when the server takes the
        // steps.
        startDetached(todos->updateTodo(task));
        todos->setIsGenerating(false);
        co_return result;
    }
    if (result.steps > 0) {
        task->subtasks = std::move(steps);
        const bool stored = co_await todos->updateTodo(task);
        result.stored = stored;
    }
    // Tested again, as the controller may have gone during the wait for the server.
    if (todos)
        todos->setIsGenerating(false);
    co_return result;
}

} // namespace quillmere
