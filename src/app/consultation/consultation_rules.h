#pragma once

#include "controllers/todo_controller.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quillmere::consult {

// User-perceived characters of `text` (grapheme clusters): an emoji with its modifiers or a
// letter with its combining marks is one.
QStringList graphemes(const QString &text);

// The typewriter's schedule for one text: one character every step, then eight blinking steps
// of the cursor, then a pause, then it is done.
struct Typewriter {
    static constexpr qint64 kStepMs = 100;
    static constexpr int kBlinkSteps = 8;
    static constexpr qint64 kPauseMs = 1000;

    explicit Typewriter(const QString &text = {}) : text(text), characters(graphemes(text)) {}

    // What shows `elapsedMs` after the start: the typed part and whether the cursor is on.
    QString shown(qint64 elapsedMs) const;
    bool cursorVisible(qint64 elapsedMs) const;
    // When the typing and the blinking have ended, and when the pause after them has.
    qint64 animationMs() const { return kStepMs * (characters.size() + kBlinkSteps); }
    qint64 doneMs() const { return animationMs() + kPauseMs; }

    QString text;
    QStringList characters;
};

// The tasks without a completion time, in the list's order (tasks put off to later included).
QList<TodoPtr> openTodos(const TodoListModel &list);

// The answer as the plan view renders it: fence marks and the word "markdown" taken out.
QString planMarkdown(const QString &answer);

// The two prompts sent to the chat service, for the task's name.
QString startingPrompt(const QString &taskName);
QString reframingPrompt(const QString &taskName);

// The breathing exercise: three cycles of breathe in, hold, breathe out, hold.
struct BreathingState {
    int stage = 0;            // position in stageNames()
    int remainingSeconds = 0; // whole seconds left in the stage, rounded up
    int cycleCount = 0;       // completed cycles
    bool finished = false;
    qreal scale = 0.5; // the breath curve: 0.5 (out) to 1.0 (in)
};

namespace breathing {
inline constexpr int kCycles = 3;
const QStringList &stageNames();
const QList<int> &durations(); // whole seconds, in stage order
int cycleSeconds();            // the sum of durations()
// The exercise `elapsedMs` after its start.
BreathingState at(qint64 elapsedMs);
// The breath curve at a position 0..1 in the cycle.
qreal curve(qreal cycleProgress);
} // namespace breathing

} // namespace quillmere::consult
