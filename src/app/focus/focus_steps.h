#pragma once

#include "models/todo.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

// The rules of a task's steps as the focus session works on them. Only the top-level steps
// count as the task's steps; nested ones are searched for the next step to do, never counted.
namespace focussteps {

struct Counts {
    int total = 0;
    int done = 0;
    bool hasSteps() const { return total > 0; }
    bool allDone() const { return total > 0 && done == total; }
};
Counts count(const Todo &task);

// Where a step sits: its position in the top-level list, then in each nested list on the way.
using StepPath = QList<qsizetype>;

// The first unfinished step, depth first in list order: an unfinished step comes before its own
// nested steps, a finished step's nested steps are searched before its next sibling.
std::optional<StepPath> firstUnfinished(const std::optional<QList<Subtask>> &steps);
// The step at `path`, or nullptr when the path leads nowhere.
Subtask *stepAt(std::optional<QList<Subtask>> &steps, const StepPath &path);

// Where a step ends up when it is dropped at gap `drop` (counted with the step still in its old
// place) after being taken from `from`: one less when it moves down.
qsizetype finalPosition(qsizetype from, qsizetype drop);

// The step editor starts with one line per top-level step.
QString editorText(const Todo &task);
// The editor's text back as steps: one per non-empty trimmed line, in order; a line keeps the
// mark of the first old step with the same text. Nested steps and ids are not kept.
QList<Subtask> mergeEditedLines(const std::optional<QList<Subtask>> &old, const QString &text);

// A streamed breakdown answer as steps: one unfinished step per non-empty trimmed line, as typed.
QList<Subtask> stepsFromAnswer(const QString &answer);

} // namespace focussteps
} // namespace quillmere
