#pragma once

#include "ai/ai_helper.h"
#include "break_button_view_model.h"
#include "controllers/todo_controller.h"
#include "models/todo.h"
#include "support/navigator.h"
#include "support/notice_center.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

namespace quillmere {

class Clock;
struct ScreenServices;

// "马上开始": from a task (or a typed thought) straight to its first small step. The one sequence
// the add sheet, the row menu and the detail screen share: the focus session opens on the task,
// the AI breaks it down, and once the server has the steps the session enters focus mode on the
// first one. When the steps do not come the session stays on the task itself (it can be started
// or completed at once) and one notice says why.
namespace startnow {

enum class Outcome {
    FocusMode,    // the session is in focus mode on the first unfinished step
    NothingTyped, // the sheet's text holds no task; nothing happened
    NotCreated,   // the server did not create the tasks; the text stays with the sheet
    NotStartable, // no such task, or one that is finished or postponed; nothing happened
    // The session stays on the task, with a notice saying why:
    NoService, // no chat service is set up
    Failed,    // the chat service failed
    TimedOut,  // the chat service took longer than its limit
    NoSteps,   // it answered without a step
    Busy,      // another breakdown was running
    NotStored, // the server did not store the steps (the store's own notice says so)
    Left,      // the session was closed before the steps came; they were stored all the same
};

inline const QString kNoticeTitle = QStringLiteral("提示");
inline const QString kNotCreatedText = QStringLiteral("任务没有保存成功，输入的内容还在，可以再试一次");

// Whether a task offers "马上开始": unfinished, not put off until later, and without steps.
bool offered(const Todo &task);
// Whether it can be started at all (a task with steps goes straight to focus mode).
bool startable(const Todo &task);
// What a breakdown's result means for the session.
Outcome outcomeOf(const BreakButtonViewModel::Result &result);
// The notice that says why the session stays on the task; empty when there is none to show.
QString noticeText(Outcome outcome);
// The notice for tasks the server did not create (`status` as it answered, 0 without an answer).
QString notCreatedText(int status);

// What the sequence works with; the stores and the navigator outlive every screen.
struct Services {
    QPointer<TodoController> todos;
    QPointer<AiHelper> ai;
    QPointer<NoticeCenter> notices;
    QPointer<Navigator> navigator;
    const Clock *clock = nullptr;
};
Services servicesOf(const ScreenServices &screens);

// Opens the focus session on the stored task `id`, asks for its steps and enters focus mode on
// the first once the server has stored them. Ends when that happened or did not. With
// `silentService` the chat service has just let a request run out its limit: the session opens
// on the task and says so at once, rather than making the user wait out a second limit.
QCoro::Task<Outcome> startTask(Services services, qint64 id, bool silentService = false);

// The add sheet's: makes the tasks of `text` as "添加任务" does (each with its emoji when the
// chat service answers in time, as typed when it does not, without a notice), creates them and
// waits for the server's ids, runs `added` (the sheet closes) and starts the first task.
QCoro::Task<Outcome> startText(Services services, QString text, QString colorText,
                               std::function<void()> added);

} // namespace startnow
} // namespace quillmere
