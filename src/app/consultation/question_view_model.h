#pragma once

#include "ai/streaming_text.h"
#include "app_view_model.h"
#include "consultation_rules.h"
#include "controllers/todo_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class AiHelper;
class Clock;
class Navigator;

// The procrastination consultation ("QuestionPage"): a chat-bot doctor that asks one question at
// a time. The view, its question, its answer controls and what each control does live here; the
// typewriter runs on the root's clock, so tests move it by hand (tick()). Answers the chat
// service streams belong to this object: when the screen closes they go with it, which stops
// their calls.
class QuestionViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The view on screen; the screen compares it with the values of View.
    Q_PROPERTY(View page READ page NOTIFY pageChanged)
    // Bumped by every build of the view, also one with the same name (contents change in place).
    Q_PROPERTY(int revision READ revision NOTIFY pageChanged)
    Q_PROPERTY(QStringList options READ options NOTIFY pageChanged)
    // The names of the open tasks, for the selection list.
    Q_PROPERTY(QStringList openTasks READ openTasks NOTIFY pageChanged)
    Q_PROPERTY(bool hasQuestion READ hasQuestion NOTIFY pageChanged)
    Q_PROPERTY(QString question READ question NOTIFY pageChanged)
    Q_PROPERTY(QString typedText READ typedText NOTIFY typingChanged)
    Q_PROPERTY(bool cursorVisible READ cursorVisible NOTIFY typingChanged)
    Q_PROPERTY(bool isTyping READ isTyping NOTIFY isTypingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The plan as it streams in, ready for the markdown renderer.
    Q_PROPERTY(QString planText READ planText NOTIFY planTextChanged)
    // The plan view is up and its call still runs, but nothing of the plan has come to show:
    // the screen tells the user the answer is on its way.
    Q_PROPERTY(bool awaitingPlan READ awaitingPlan NOTIFY awaitingPlanChanged)

public:
    // The views of the consultation.
    enum View {
        QuestionView,
        AddTaskView,
        SelectView,
        ProcrastinationTypeView,
        LagView,
        LagView2,
        HardTaskView,
        HardTaskView2,
        AbsoluteView,
        ExitView,
    };
    Q_ENUM(View)

    explicit QuestionViewModel(QObject *parent = nullptr);
    explicit QuestionViewModel(const ScreenServices &services, QObject *parent = nullptr);

    View page() const { return m_page; }
    int revision() const { return m_revision; }
    QStringList options() const { return m_options; }
    QStringList openTasks() const;
    bool hasQuestion() const { return m_hasQuestion; }
    QString question() const { return m_writer.text; }
    QString typedText() const { return m_typed; }
    bool cursorVisible() const { return m_cursor; }
    bool isTyping() const { return m_isTyping; }
    bool busy() const { return m_busy; }
    QString planText() const;
    bool awaitingPlan() const { return m_awaitingPlan; }
    StreamingText *answer() const { return m_answer; }
    TodoPtr currentTodo() const { return m_current; }

    // The answer control at `index` of the current view; nothing while the question is typing.
    Q_INVOKABLE void choose(int index);
    // A row of the selection list.
    Q_INVOKABLE void selectTask(int row);
    // "确定" of the add-task view: creates a task named `name` (it may be empty).
    Q_INVOKABLE void addTask(const QString &name);
    // Moves the typewriter to the clock's time (the screen's frame timer calls it too).
    Q_INVOKABLE void tick();

signals:
    void pageChanged();
    void typingChanged();
    void isTypingChanged();
    void busyChanged();
    void planTextChanged();
    void awaitingPlanChanged();

private:
    void attach(const ScreenServices &services) override;
    void start();
    void setPage(View page);
    void build();
    void setQuestion(const QString &text);
    void setTyping(bool typing);
    void setBusy(bool busy);
    void updateAwaitingPlan();
    void typingFinished();
    void exitWith(const QString &text, const QString &button);
    void startChat(const QString &prompt);
    void answerEnded(StreamingText *text);
    void commit();
    qint64 nowMs() const;

    // Coroutines that may outlive the screen (screen_guard.h).
    QCoro::Task<> runChat(QString prompt);
    QCoro::Task<> createTask(QString name);

    QPointer<TodoController> m_todos;
    QPointer<AiHelper> m_ai;
    QPointer<Navigator> m_navigator;
    const Clock *m_clock = nullptr;

    View m_page = QuestionView;
    int m_revision = 0;
    QStringList m_options;
    bool m_hasQuestion = false;
    QList<TodoPtr> m_open;
    TodoPtr m_current;
    QString m_exitText, m_exitButton;

    consult::Typewriter m_writer;
    qint64 m_typeStartMs = 0;
    bool m_typeDone = true;
    QString m_typed;
    bool m_cursor = false;
    QTimer m_frames;

    bool m_isTyping = true;
    bool m_busy = false;
    bool m_committed = false;
    QPointer<StreamingText> m_answer;
    bool m_answerEnded = false;
    bool m_awaitingPlan = false;
};

} // namespace quillmere
