#include "question_view_model.h"

#include "add_todo.h"
#include "screen_guard.h"

#include "ai/ai_helper.h"
#include "screen_services.h"
#include "support/notice_center.h"
#include "controllers/services.h"
#include "support/clock.h"
#include "support/navigator.h"
#include "support/screens.h"

namespace quillmere {

namespace {
// About one frame: the typewriter moves every 100 ms, the cursor with it.
constexpr int kFrameMs = 16;
} // namespace

QuestionViewModel::QuestionViewModel(QObject *parent) : AppViewModel(parent) {
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, &QuestionViewModel::tick);
}

QuestionViewModel::QuestionViewModel(const ScreenServices &services, QObject *parent) : QuestionViewModel(parent) { attach(services); }

void QuestionViewModel::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_ai = s.ai;
    m_navigator = s.navigator;
    m_clock = s.clock;
    start();
}

void QuestionViewModel::start() { setPage(QuestionView); }

qint64 QuestionViewModel::nowMs() const {
    return m_clock->nowEpochMicros() / 1000;
}

QStringList QuestionViewModel::openTasks() const {
    QStringList names;
    for (const TodoPtr &todo : m_open)
        names << todo->name.value_or(QString());
    return names;
}

QString QuestionViewModel::planText() const { return m_answer ? consult::planMarkdown(m_answer->text()) : QString(); }

void QuestionViewModel::setPage(View page) {
    m_page = page;
    setTyping(true);
    build();
}

// What the current view shows; run on entering it and again when its question has been typed.
void QuestionViewModel::build() {
    const QString taskName = m_current ? m_current->name.value_or(QString()) : QString();
    QString question;
    m_hasQuestion = true;
    if (m_page == QuestionView) {
        m_open = m_todos ? consult::openTodos(m_todos->todos()) : QList<TodoPtr>{};
        question = QStringLiteral("你有 ") + QString::number(m_open.size()) +
                   QStringLiteral(" 个待办事项\n你拖延的任务在待办事项中吗？");
        m_options = {QStringLiteral("是的，在任务列表中"), QStringLiteral("不，我拖延的事项不在列表中"),
                     QStringLiteral("不，我根本没拖延")};
    } else if (m_page == SelectView) {
        m_open = m_todos ? consult::openTodos(m_todos->todos()) : QList<TodoPtr>{};
        question = QStringLiteral("选择你在拖延的任务吧");
        m_options = {};
    } else if (m_page == AddTaskView) {
        question = QStringLiteral("输入你现在要做的任务吧");
        m_options = {QStringLiteral("确定")};
    } else if (m_page == ProcrastinationTypeView) {
        question = QStringLiteral("你拖延的任务是\n") + taskName + QStringLiteral("\n你为什么会拖延这个任务呢？");
        m_options = {QStringLiteral("任务模糊，我不知道从何下手"), QStringLiteral("任务太难，我感到焦虑"),
                     QStringLiteral("我需要休息，所以才拖延"), QStringLiteral("我不想做！")};
    } else if (m_page == LagView) {
        question = QStringLiteral("感受到阻力是很正常的，先进行深呼吸放松一下吧");
        m_options = {QStringLiteral("好的，我会进行深呼吸")};
    } else if (m_page == LagView2) {
        question = QStringLiteral("不管怎样，先做两分钟的任务，只需两分钟");
        m_options = {QStringLiteral("好的,我承诺，我立刻开始行动，从两分钟开始")};
    } else if (m_page == HardTaskView) {
        question = taskName + QStringLiteral("\n这个任务真的像我想象的那么难吗？？");
        m_options = {QStringLiteral("帮我转念一下")};
    } else if (m_page == HardTaskView2) {
        // Plain text, as much of the answer as has come.
        question = m_answer ? m_answer->text() : QString();
        m_options = {QStringLiteral("好的，我会现在就开始行动，不会被情绪欺骗！🎉")};
    } else if (m_page == AbsoluteView) {
        m_hasQuestion = false;
        m_options = {QStringLiteral("明白了，我立刻开始行动👌")};
    } else if (m_page == ExitView) {
        question = m_exitText;
        m_options = {m_exitButton};
    }
    setQuestion(question);
    ++m_revision;
    emit pageChanged();
    if (m_page == AbsoluteView)
        setTyping(!m_answerEnded); // the control waits for the end of the answer
    updateAwaitingPlan();
}

void QuestionViewModel::setQuestion(const QString &text) {
    if (!m_hasQuestion) {
        m_writer = consult::Typewriter();
        m_typeDone = true;
        m_frames.stop();
        m_typed.clear();
        m_cursor = false;
        emit typingChanged();
        return;
    }
    // The animation belongs to the text: the same text keeps its progress.
    if (text == m_writer.text && !m_typed.isNull())
        return;
    m_writer = consult::Typewriter(text);
    m_typeStartMs = nowMs();
    m_typeDone = false;
    m_typed = QStringLiteral(""); // not null: a text has started
    m_frames.start();
    tick();
}

void QuestionViewModel::tick() {
    if (m_typeDone)
        return;
    const qint64 elapsed = nowMs() - m_typeStartMs;
    const QString typed = m_writer.shown(elapsed);
    const bool cursor = m_writer.cursorVisible(elapsed);
    if (typed != m_typed || cursor != m_cursor) {
        m_typed = typed;
        m_cursor = cursor;
        emit typingChanged();
    }
    if (elapsed >= m_writer.doneMs()) {
        m_typeDone = true;
        m_frames.stop();
        typingFinished();
    }
}

void QuestionViewModel::typingFinished() {
    setTyping(false);
    // A state change rebuilds the view: the reframing may have grown meanwhile and is typed again.
    if (m_page == HardTaskView2)
        build();
}

void QuestionViewModel::setTyping(bool typing) {
    if (m_isTyping == typing)
        return;
    m_isTyping = typing;
    emit isTypingChanged();
}

void QuestionViewModel::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void QuestionViewModel::updateAwaitingPlan() {
    // A stream may open with nothing but a fence mark; the wait lasts until something shows.
    const bool awaiting = m_page == AbsoluteView && m_answer && !m_answerEnded && planText().trimmed().isEmpty();
    if (m_awaitingPlan == awaiting)
        return;
    m_awaitingPlan = awaiting;
    emit awaitingPlanChanged();
}

void QuestionViewModel::exitWith(const QString &text, const QString &button) {
    m_exitText = text;
    m_exitButton = button;
    setPage(ExitView);
}

void QuestionViewModel::choose(int index) {
    if (m_isTyping || index < 0 || index >= m_options.size())
        return;
    const View view = m_page;
    if (view == QuestionView) {
        if (index == 0)
            setPage(SelectView);
        else if (index == 1)
            setPage(AddTaskView);
        else
            exitWith(QStringLiteral("很高兴你没有拖延的烦恼，随时保持专注，你会越来越优秀！😄"),
                     QStringLiteral("好的，再见👋"));
    } else if (view == ProcrastinationTypeView) {
        if (index == 0) {
            // The plan streams into a fresh answer shown as it grows; the control waits for its end.
            m_answer = new StreamingText(this);
            m_answerEnded = false;
            connect(m_answer, &StreamingText::textChanged, this, &QuestionViewModel::planTextChanged);
            connect(m_answer, &StreamingText::textChanged, this, &QuestionViewModel::updateAwaitingPlan);
            setPage(AbsoluteView);
            emit planTextChanged();
            startChat(consult::startingPrompt(m_current ? m_current->name.value_or(QString()) : QString()));
        } else if (index == 1) {
            setPage(HardTaskView);
            m_answer = new StreamingText(this);
            m_answerEnded = false;
            startChat(consult::reframingPrompt(m_current ? m_current->name.value_or(QString()) : QString()));
        } else if (index == 2) {
            exitWith(QStringLiteral("劳逸结合才更好的能提高效率，现在先去休息吧"),
                     QStringLiteral("好的，我调整好状态一定开始行动💪"));
        } else {
            setPage(LagView);
        }
    } else if (view == LagView) {
        if (!m_navigator)
            return;
        // However the exercise closes (its "返回" or its back control), the consultation goes on.
        const ScreenGuard self(this);
        m_navigator->push(Screens::BreathingPage, {}, Navigator::OnClosed([self] {
                              if (self && self->m_page == LagView)
                                  self->setPage(LagView2);
                          }));
    } else if (view == HardTaskView) {
        setPage(HardTaskView2);
    } else if (view == LagView2 || view == HardTaskView2 || view == AbsoluteView) {
        commit();
    } else if (view == ExitView) {
        if (m_navigator)
            m_navigator->back();
    } else if (view == AddTaskView) {
        // The field's text is needed: QML calls addTask().
    }
}

void QuestionViewModel::selectTask(int row) {
    if (m_isTyping || m_page != SelectView || row < 0 || row >= m_open.size())
        return;
    m_current = m_open.at(row);
    setPage(ProcrastinationTypeView);
}

void QuestionViewModel::addTask(const QString &name) {
    if (m_isTyping || m_busy || m_page != AddTaskView || !m_todos)
        return;
    setBusy(true);
    startDetached(createTask(name));
}

QCoro::Task<> QuestionViewModel::createTask(QString name) {
    const ScreenGuard self(this);
    QPointer<TodoController> todos = m_todos;
    // Made as the add sheet makes a task, so that the home screen lists it under "现在做".
    QList<Todo> tasks(1);
    tasks[0].name = name;
    tasks[0].content = QString();
    tasks[0].level = 1;
    tasks[0].status = Todo::Now;
    tasks[0].index = add_todo::nextIndex(*todos);
    tasks[0].createTime = DateTime::nowLocal(todos->clock());
    const bool created = co_await todos->createTodo(std::move(tasks));
    if (!self)
        co_return;
    self->setBusy(false);
    // A failure keeps the view and the typed text; the store has logged it.
    if (!created || !todos || todos->todos().isEmpty() || self->m_page != AddTaskView)
        co_return;
    self->m_current = todos->todos().at(todos->todos().size() - 1);
    self->setPage(ProcrastinationTypeView);
}

void QuestionViewModel::startChat(const QString &prompt) {
    startDetached(runChat(prompt));
}

QCoro::Task<> QuestionViewModel::runChat(QString prompt) {
    const ScreenGuard self(this);
    QPointer<AiHelper> ai = m_ai;
    QPointer<StreamingText> text = m_answer;
    if (ai)
        co_await ai->ChatWithAI(text, prompt);
    if (self && text)
        self->answerEnded(text);
}

void QuestionViewModel::answerEnded(StreamingText *text) {
    if (text != m_answer)
        return;
    m_answerEnded = true;
    if (m_page == AbsoluteView)
        setTyping(false);
    updateAwaitingPlan();
}

void QuestionViewModel::commit() {
    if (m_committed || !m_current || !m_current->id || !m_todos || !m_navigator)
        return;
    m_committed = true;
    const qint64 id = *m_current->id;
    // Neither is waited for: the focus session opens whatever the server answers.
    startDetached(m_todos->setFocusTodo(id));
    // The consultation is replaced at once, so the praise belongs to the window (the navigator
    // lives as long as it does) and its confetti still flies over the focus session.
    startDetached(m_todos->smallReward(QPointer<QObject>(m_navigator.data())));
    m_navigator->replaceTop(Screens::FocusView, {{QStringLiteral("todoId"), id}});
}

} // namespace quillmere
