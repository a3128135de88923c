#pragma once

#include "models/todo.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>

namespace quillmere {

class AiHelper;
class Clock;
class NoticeCenter;
class TodoController;

// The batch add of the add-task sheet, with its rules as functions of their own.
namespace add_todo {

inline const QString kEmojiFailedLine = QStringLiteral("保存emoji失败");
inline const QString kNotSavedTitle = QStringLiteral("提示");
inline const QString kNotSavedText = QStringLiteral("任务没有保存成功，输入的内容已保留，下次打开添加任务时可以再试");
// The notice for a batch the server refused with `status`: what it said, where it said more than
// "no".
QString notSavedText(int status);

// One more than the largest index in the store's list (absent counts as 0; empty list gives 1).
qint64 nextIndex(const TodoController &todos);
// One task per line of `text` that is not blank after trimming, in order.
QList<Todo> tasksFromText(const QString &text, const QString &colorText, qint64 index, const Clock &clock);
// The question asking for one emoji per task name.
QString emojiPrompt(const QStringList &names);
// The answer cut to emoji code points and line feeds, then split at the line feeds.
QStringList answerLines(const QString &answer);
// Prefixes task i with line i and a blank; an empty line prefixes the blank alone.
// Returns false when the lines ran out before the tasks did; the rest keep their names.
bool prefixWithEmoji(QList<Todo> &tasks, const QStringList &lines);

// Where a batch whose creation the server refused is kept, so that the next opening of the sheet
// offers the text again. One per process; taking it empties it.
void keepUnsavedText(const QString &text);
QString takeUnsavedText();

struct Context {
    TodoController *todos = nullptr;
    AiHelper *ai = nullptr;
    NoticeCenter *notices = nullptr; // tells of a refused creation
    const Clock *clock = nullptr; // required
    std::function<void()> closeVeil; // closes the topmost screen of the sheet (the loading veil)
};

// Reads the batch text, makes the tasks, asks for their emoji, hands them to the task store
// without waiting, and closes the veil. Returns at once with false for an empty text; true when
// it went through (even if no task remained).
QCoro::Task<bool> DoAddTodo(QString text, QString colorText, Context context);

} // namespace add_todo
} // namespace quillmere
