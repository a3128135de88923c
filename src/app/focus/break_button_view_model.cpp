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

QCoro::Task<> BreakButtonViewModel::breakDown(QPointer<TodoController> todos, QPointer<AiHelper> ai, TodoPtr task,
                                              QPointer<StreamingText> answer) {
    todos->setIsGenerating(true);
    if (answer)
        answer->clear();
    // The answer is read from this breakdown's own text, shown live in the screen's field: the
    // steps are stored even when the screen closed while the answer was streaming.
    StreamingText received;
    if (answer)
        QObject::connect(&received, &StreamingText::appended, answer.data(),
                         [&received, answer] { answer->setText(received.text()); });
    try {
        if (ai)
            co_await ai->ChatWithAI(&received, AiHelper::getDecomposePrompt(*task));
    } catch (const std::exception &error) {
        // The client reports its own failures; this only keeps the flag from sticking.
        console(QStringLiteral("Breakdown failed: ") + QString::fromUtf8(error.what()));
    }
    if (!todos)
        co_return;
    // In place: the store's list holds the steps at once; the screen redraws as the flag drops.
    task->subtasks = focussteps::stepsFromAnswer(received.text());
    startDetached(todos->updateTodo(task));
    todos->setIsGenerating(false);
}

} // namespace quillmere
