#include "start_now.h"

#include "add_todo.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "focus_steps.h"
#include "focus_view_model.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/console.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/screens.h"

namespace quillmere::startnow {

bool startable(const Todo &task) {
    return task.id && !task.isCompleted() && task.status != Todo::Later;
}

bool offered(const Todo &task) {
    return startable(task) && (!task.subtasks || task.subtasks->isEmpty());
}

Outcome outcomeOf(const BreakButtonViewModel::Result &result) {
    switch (result.failure) {
    case AiHelper::Failure::NoProvider:
        return Outcome::NoService;
    case AiHelper::Failure::TimedOut:
        return Outcome::TimedOut;
    case AiHelper::Failure::Failed:
        return Outcome::Failed;
    case AiHelper::Failure::None:
        break;
    }
    if (result.steps == 0)
        return Outcome::NoSteps;
    return result.stored ? Outcome::FocusMode : Outcome::NotStored;
}

QString noticeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::NoService:
        return AiHelper::kSetUpText + QStringLiteral("，AI 才能拆解步骤。先从任务本身开始吧");
    case Outcome::Failed:
        return QStringLiteral("AI 服务出错了，没能拆解步骤。先从任务本身开始吧");
    case Outcome::TimedOut:
        return QStringLiteral("AI 服务太久没有回应，没能拆解步骤。先从任务本身开始吧");
    case Outcome::NoSteps:
        return QStringLiteral("AI 没有给出步骤。先从任务本身开始吧");
    case Outcome::Busy:
        return QStringLiteral("另一个任务的步骤正在拆解。先从这个任务本身开始吧");
    case Outcome::FocusMode:
    case Outcome::NothingTyped:
    case Outcome::NotCreated:
    case Outcome::NotStartable:
    case Outcome::NotStored: // the store has said so already
    case Outcome::Left:
        break;
    }
    return {};
}

QString notCreatedText(int status) {
    const QString why = TodoController::refusalText(status);
    if (why == TodoController::kNetworkText)
        return kNotCreatedText;
    return why + QStringLiteral("，输入的内容还在");
}

Services servicesOf(const ScreenServices &screens) {
    return Services{screens.todos, screens.ai, screens.notices, screens.navigator, screens.clock};
}

namespace {

// The view model of the focus session just opened, when the window made one (the screen adopts
// its navigator entry as it is made).
FocusViewModel *openedSession(const Navigator &navigator) {
    if (navigator.top() != Screens::FocusView)
        return nullptr;
    return qobject_cast<FocusViewModel *>(navigator.stack().constLast().model.data());
}

void tell(const Services &services, Outcome outcome) {
    const QString text = noticeText(outcome);
    if (!text.isEmpty() && services.notices)
        services.notices->show(outcome == Outcome::NoService ? AiHelper::kNoServiceTitle : kNoticeTitle, text);
}

} // namespace

QCoro::Task<Outcome> startTask(Services services, qint64 id, bool silentService) {
    const QPointer<TodoController> todos = services.todos;
    if (!todos || !services.navigator)
        co_return Outcome::NotStartable;
    const TodoPtr task = todos->todos().findById(id);
    if (!task || !startable(*task)) {
        console(QStringLiteral("No task %1 to start now").arg(id));
        co_return Outcome::NotStartable;
    }
    // As the row's focus button does: the focus moves at once and the session opens.
    startDetached(todos->setFocusTodo(id));
    services.navigator->push(Screens::FocusView, {{QStringLiteral("todoId"), id}});
    // Only this session changes later, and only while it is open: a session closed meanwhile,
    // or one opened again since, is left as it is.
    const ScreenGuard<FocusViewModel> session(openedSession(*services.navigator));
    const bool withSession = bool(session);

    if (!offered(*task)) { // it has steps already: straight to the first unfinished one
        if (session)
            session->setFocusMode(true);
        co_return Outcome::FocusMode;
    }
    if (silentService) {
        tell(services, Outcome::TimedOut);
        co_return Outcome::TimedOut;
    }
    if (todos->isGenerating()) {
        console(QStringLiteral("Start now without steps: another breakdown is running"));
        tell(services, Outcome::Busy);
        co_return Outcome::Busy;
    }

    // The answer streams into the session's field while it waits.
    QPointer<StreamingText> live;
    if (session)
        live = session->answer();
    const BreakButtonViewModel::Result result = co_await BreakButtonViewModel::breakDown(
        todos, services.ai, task, live, BreakButtonViewModel::Mode::Quiet);
    const Outcome outcome = outcomeOf(result);
    if (withSession && !session)
        co_return Outcome::Left;
    if (outcome == Outcome::FocusMode) {
        if (session)
            session->setFocusMode(true);
    } else {
        tell(services, outcome);
    }
    co_return outcome;
}

QCoro::Task<Outcome> startText(Services services, QString text, QString colorText,
                               std::function<void()> added) {
    const QPointer<TodoController> todos = services.todos;
    if (!todos || !services.clock || text.isEmpty())
        co_return Outcome::NothingTyped;
    QList<Todo> tasks =
        add_todo::tasksFromText(text, colorText, add_todo::nextIndex(*todos), *services.clock);
    if (tasks.isEmpty())
        co_return Outcome::NothingTyped;
    bool silentService = false;

    // The emoji as the batch add asks for them; without an answer the names stay as typed, and
    // the breakdown's notice (if it fails too) is the one that says why.
    if (const QPointer<AiHelper> ai = services.ai) {
        QStringList names;
        for (const Todo &t : std::as_const(tasks))
            names << t.name.value_or(QString());
        const AiHelper::Outcome emoji = co_await ai->askQuietly(add_todo::emojiPrompt(names));
        if (!emoji.ok() || !add_todo::prefixWithEmoji(tasks, add_todo::answerLines(emoji.answer)))
            console(add_todo::kEmojiFailedLine);
        silentService = emoji.failure == AiHelper::Failure::TimedOut;
    }
    if (!todos)
        co_return Outcome::NotCreated;

    // The session opens on the task the server made: its id comes with the answer.
    int refusal = 0;
    const std::optional<QList<TodoPtr>> created = co_await todos->createTodos(std::move(tasks), &refusal);
    if (!created || created->isEmpty() || !created->constFirst()->id) {
        if (services.notices)
            services.notices->show(kNoticeTitle, notCreatedText(refusal));
        co_return Outcome::NotCreated;
    }
    const qint64 first = *created->constFirst()->id;
    if (added)
        added();
    const Outcome outcome = co_await startTask(std::move(services), first, silentService);
    co_return outcome;
}

} // namespace quillmere::startnow
