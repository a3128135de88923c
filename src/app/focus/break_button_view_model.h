#pragma once

#include "ai/ai_helper.h"
#include "ai/streaming_text.h"
#include "app_view_model.h"
#include "controllers/todo_controller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

// The AI breakdown of a task without steps: the answer streams into the focus session's answer
// text, and once it has ended its lines become the task's steps, sent with one update. Only
// one breakdown runs at a time (the store's isGenerating), and the flag drops on every path.
class BreakButtonViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 todoId READ todoId WRITE setTodoId NOTIFY todoIdChanged)
    // The text the answer streams into (the focus session's).
    Q_PROPERTY(quillmere::StreamingText *answer READ answer WRITE setAnswer NOTIFY answerChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)

public:
    explicit BreakButtonViewModel(QObject *parent = nullptr);
    explicit BreakButtonViewModel(const ScreenServices &services, QObject *parent = nullptr);

    qint64 todoId() const { return m_todoId; }
    void setTodoId(qint64 id);
    StreamingText *answer() const { return m_answer; }
    void setAnswer(StreamingText *answer);
    bool isGenerating() const { return m_todos && m_todos->isGenerating(); }

    // "生成执行步骤": starts the breakdown unless one is running or the task is gone.
    Q_INVOKABLE void generate();
    // How a breakdown went.
    struct Result {
        AiHelper::Failure failure = AiHelper::Failure::None;
        qsizetype steps = 0; // steps made from the answer
        bool stored = false; // the server stored them (only known when it was waited for)
    };
    // How a breakdown tells of its end. Shown: a failure brings the chat client's notice and the
    // steps (none, when nothing came) are sent without waiting. Quiet (start now, which says
    // why in its own words): no notice, an answer without steps changes nothing, and the flag
    // drops only once the server has answered, so the screen goes from waiting to the steps.
    enum class Mode { Shown, Quiet };
    // The breakdown itself; it does not need this object to outlive the wait (the panel goes
    // away as soon as the breakdown starts).
    static QCoro::Task<Result> breakDown(QPointer<TodoController> todos, QPointer<AiHelper> ai, TodoPtr task,
                                         QPointer<StreamingText> answer, Mode mode = Mode::Shown);

signals:
    void todoIdChanged();
    void answerChanged();
    void isGeneratingChanged();

private:
    void attach(const ScreenServices &services) override;
    void connectStore();

    QPointer<TodoController> m_todos;
    QPointer<AiHelper> m_ai;
    QPointer<StreamingText> m_answer;
    qint64 m_todoId = -1;
};

} // namespace quillmere
