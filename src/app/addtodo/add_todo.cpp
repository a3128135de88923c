/*
 * Turns the text typed into the add-task sheet into tasks and hands them to the task store.
 * DoAddTodo runs the whole path: it builds one task per non-blank line, awaits a single emoji
 * answer for all the names, prefixes the names line by line, then starts the creation detached and
 * closes the veil before the server has replied. The text of a refused creation goes into one
 * process-wide slot, from which it can be taken once.
 */
#include "add_todo.h"

#include "ai/ai_helper.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "support/app_error.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/notice_center.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace quillmere::add_todo {

qint64 nextIndex(const TodoController &todos) {
    // Indexes 3, absent and 7 give 8.
    qint64 largest = 0;
    for (const auto &t : todos.todos().items())
        largest = std::max(largest, t->index.value_or(0));
    return largest + 1;
}

QList<Todo> tasksFromText(const QString &text, const QString &colorText, qint64 index, const Clock &clock) {
    QList<Todo> tasks;
    // Tasks of one batch share the same index: "a", a blank line and " b " give "a" and "b", both
    // with the index passed in.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (name.isEmpty())
            continue;
        Todo t;
        t.name = name;
        t.content = QString();
        t.level = 1;
        t.createTime = DateTime::nowLocal(clock);
        t.status = Todo::Now;
        t.index = index;
        t.color = colorText;
        tasks.append(t);
    }
    return tasks;
}

QString emojiPrompt(const QStringList &names) {
    return QStringLiteral("现在为我的todo生成Emoji,我的任务是一行一个,你针对每个任务生成单个Emoji,回复也是一行一个对应我的任务,"
                          "不要回复任何多余字符!!!\n我的任务是:\n") +
           names.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QStringList answerLines(const QString &answer) {
    // Line feeds survive the cut so that answer line i still belongs to task i. An empty answer
    // splits into one empty line, not into none.
    static const QRegularExpression kept(QStringLiteral("(\\p{Emoji}|\\n)"));
    QString reduced;
    for (auto it = kept.globalMatch(answer); it.hasNext();)
        reduced += it.next().captured(1);
    return reduced.split(QLatin1Char('\n'));
}

bool prefixWithEmoji(QList<Todo> &tasks, const QStringList &lines) {
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (i >= lines.size())
            return false;
        // An empty line (no emoji for this task, or an answer with none at all) still gives the
        // blank: every task the answer reached is named the same way.
        tasks[i].name = lines.at(i) + QLatin1Char(' ') + tasks.at(i).name.value_or(QString());
    }
    return true;
}

namespace {
QString &unsavedText() {
    static QString text;
    return text;
}

// Creates the tasks in the background; when the server refuses, says so and keeps the text.
QCoro::Task<> createKeepingTextOnFailure(TodoController *todos, QList<Todo> tasks, QString text,
                                         QPointer<NoticeCenter> notices) {
    int refusal = 0;
    const bool created = (co_await todos->createTodos(std::move(tasks), &refusal)).has_value();
    if (created)
        co_return;
    // Kept before the notice centre is checked, so the text survives even when nobody is left to
    // show the notice.
    keepUnsavedText(text);
    if (notices)
        notices->show(kNotSavedTitle, notSavedText(refusal));
}
} // namespace

// A second refused batch replaces the text of the first.
void keepUnsavedText(const QString &text) { unsavedText() = text; }
QString takeUnsavedText() { return std::exchange(unsavedText(), QString()); }

QString notSavedText(int status) {
    const QString why = TodoController::refusalText(status);
    if (why == TodoController::kNetworkText)
        return kNotSavedText;
    return why + QStringLiteral("，输入的内容已保留，下次打开添加任务时可以再试");
}

QCoro::Task<bool> DoAddTodo(QString text, QString colorText, Context context) {
    if (text.isEmpty())
        co_return false;
    QList<Todo> tasks = tasksFromText(text, colorText, nextIndex(*context.todos), *context.clock);

    QStringList names;
    for (const Todo &t : tasks)
        names << t.name.value_or(QString());
    try {
        // Asked even when no task remains.
        QString answer;
        bool noService = false;
        // A QPointer, because the helper may be destroyed during the wait; it is tested again
        // before it shows anything.
        if (QPointer<AiHelper> ai = context.ai) {
            const AiHelper::Outcome outcome = co_await ai->askQuietly(emojiPrompt(names));
            answer = outcome.answer;
            noService = outcome.failure == AiHelper::Failure::NoProvider;
            // Without a service the tasks go in as typed; how to set one up is said once a run.
            if (ai && noService)
                ai->showSetUpHintOnce();
            else if (ai)
                ai->showFailure(outcome);
        }
        // Without a service the prefixing is skipped altogether, so the names don't even get the
        // leading blank.
        if (!noService && !prefixWithEmoji(tasks, answerLines(answer)))
            console(kEmojiFailedLine);
    } catch (const std::exception &) {
        // An exception costs only the emoji: the tasks are still created below.
        console(kEmojiFailedLine);
    }

    if (!tasks.isEmpty())
        startDetached(createKeepingTextOnFailure(context.todos, tasks, text, context.notices));
    if (context.closeVeil)
        context.closeVeil();
    co_return true;
}

} // namespace quillmere::add_todo
