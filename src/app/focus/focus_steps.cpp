/*
 * Plain functions over a task's step lists: counting, finding the next step, and turning text into
 * steps and back. firstUnfinished() gives a path of positions and stepAt() follows such a path to
 * the step itself, so a caller can keep the position and look the step up again later. Nothing
 * here stores or signals a change.
 */
#include "focus_steps.h"

#include <QStringList>

namespace quillmere::focussteps {

Counts count(const Todo &task) {
    Counts c;
    if (!task.subtasks)
        return c;
    c.total = int(task.subtasks->size());
    for (const Subtask &s : *task.subtasks)
        c.done += s.isComplete ? 1 : 0;
    return c;
}

namespace {

// Leaves `path` as it was when it returns false, so the caller's loop can go on with the next
// sibling. With a finished step 0 whose nested steps are finished, unfinished, the path ends as 0,
// 1.
bool search(const QList<Subtask> &steps, StepPath &path) {
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Subtask &step = steps.at(i);
        path.append(i);
        if (!step.isComplete)
            return true;
        if (step.subtasks && search(*step.subtasks, path))
            return true;
        path.removeLast();
    }
    return false;
}

} // namespace

std::optional<StepPath> firstUnfinished(const std::optional<QList<Subtask>> &steps) {
    StepPath path;
    if (steps && search(*steps, path))
        return path;
    return std::nullopt;
}

// An empty path gives nullptr. The pointer leads into the caller's own list, so writing through it
// changes that list, and it must not be used once the list has changed.
Subtask *stepAt(std::optional<QList<Subtask>> &steps, const StepPath &path) {
    std::optional<QList<Subtask>> *list = &steps;
    Subtask *step = nullptr;
    for (const qsizetype i : path) {
        if (!*list || i < 0 || i >= (*list)->size())
            return nullptr;
        step = &(**list)[i];
        list = &step->subtasks;
    }
    return step;
}

// From 1 to gap 3 gives 2, since taking the step out shifts the later gaps; from 3 to gap 1 stays
// 1. Gaps 1 and 2 both leave step 1 in place.
qsizetype finalPosition(qsizetype from, qsizetype drop) { return from < drop ? drop - 1 : drop; }

QString editorText(const Todo &task) {
    QStringList lines;
    if (task.subtasks)
        for (const Subtask &s : *task.subtasks)
            lines << s.content.value_or(QString());
    return lines.join(QLatin1Char('\n'));
}

QList<Subtask> mergeEditedLines(const std::optional<QList<Subtask>> &old, const QString &text) {
    const QList<Subtask> previous = old.value_or(QList<Subtask>());
    QList<Subtask> out;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        Subtask step;
        step.content = trimmed;
        // Stopping at the first match means that two equal lines both take the mark of the first
        // old step with that text.
        for (const Subtask &p : previous) {
            if (p.content == trimmed) {
                step.isComplete = p.isComplete;
                break;
            }
        }
        out.append(step);
    }
    return out;
}

QList<Subtask> stepsFromAnswer(const QString &answer) {
    QList<Subtask> out;
    for (const QString &line : answer.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        Subtask step;
        step.content = trimmed;
        out.append(step);
    }
    return out;
}

} // namespace quillmere::focussteps
