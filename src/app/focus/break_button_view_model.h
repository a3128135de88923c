#pragma once

#include "ai/streaming_text.h"
#include "app_view_model.h"
#include "controllers/todo_controller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class AiHelper;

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
    // The breakdown itself; it does not need this object to outlive the wait (the panel goes
    // away as soon as the breakdown starts).
    static QCoro::Task<> breakDown(QPointer<TodoController> todos, QPointer<AiHelper> ai, TodoPtr task,
                                   QPointer<StreamingText> answer);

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
