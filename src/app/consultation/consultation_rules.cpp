/*
 * Works out what a consultation shows from its arguments alone: text revealed step by step, the
 * open tasks, the prompts and the breathing exercise. The timed parts keep no running state; each
 * call derives the picture from the elapsed milliseconds, so calls may be skipped or repeated
 * without drift.
 */
#include "consultation_rules.h"

#include <QEasingCurve>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace quillmere::consult {

// Splits where a reader sees one character end, so a surrogate pair or a letter with its combining
// mark stays whole. Empty text gives an empty list.
QStringList graphemes(const QString &text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

QString Typewriter::shown(qint64 elapsedMs) const {
    // One character appears per full step, none at time zero. Negative times count as zero, and
    // the count stops at the text's length.
    const qint64 steps = std::max<qint64>(0, elapsedMs / kStepMs);
    const qsizetype count = std::min<qint64>(steps, characters.size());
    QString out;
    for (qsizetype i = 0; i < count; ++i)
        out += characters.at(i);
    return out;
}

bool Typewriter::cursorVisible(qint64 elapsedMs) const {
    const qint64 step = std::max<qint64>(0, elapsedMs / kStepMs);
    if (step < characters.size())
        return true;
    // Blinking: on for every second of the eight steps after the text, then gone.
    const qint64 blink = step - characters.size();
    // With 5 characters the cursor is steady through step 4, off at 5, on at 6, 8, 10 and 12, and
    // gone from 13.
    return blink < kBlinkSteps && blink % 2 == 1;
}

QList<TodoPtr> openTodos(const TodoListModel &list) {
    QList<TodoPtr> out;
    for (const TodoPtr &todo : list.items())
        if (todo && !todo->isCompleted())
            out.append(todo);
    return out;
}

// Both strings are removed wherever they occur, not just around the answer; line breaks beside
// them stay.
QString planMarkdown(const QString &answer) {
    QString out = answer;
    out.remove(QStringLiteral("```"));
    out.remove(QStringLiteral("markdown"));
    return out;
}

QString startingPrompt(const QString &taskName) {
    return QStringLiteral("我拖延的任务是 ") + taskName +
           QStringLiteral("\n 很模糊我不知道如何启动。\n"
                          "      - 请你先告诉我最开始第一步该怎么做\n"
                          "      - 让后把刚刚的第一步拆解为许多小步骤，一行一个\n"
                          "      - 最后，请告诉我，我该如何开始第一步。\n"
                          "      - 最后的最后，鼓励我开始行动，行动后任务才能逐渐清晰。\n"
                          "      - 回复请简洁，最大限度避免废话。markdwon格式回复\n"
                          "      ");
}

// The task name goes in twice: at the start, and again after the worked example to complete the
// closing sentence.
QString reframingPrompt(const QString &taskName) {
    return QStringLiteral("我拖延的任务是 ") + taskName +
           QStringLiteral("\n 我觉得这个任务很难\n"
                          "  请你帮我转变观念，假如我发给你的任务是\n"
                          "  我要学习数学\n"
                          "  然后你回复如下内容\n"
                          "\n"
                          "  不，实际上这个任务非常简单。我只需要\n"
                          "\n"
                          "  打开书\n"
                          "  开始阅读\n"
                          "  做一些笔记，\n"
                          "  然后合上书。\n"
                          "\n"
                          "  不要被大脑和情绪欺骗。专注行动本身。\n"
                          "\n"
                          "  ---\n"
                          "  回复请简洁，最大限度避免废话。\n"
                          "  请开始帮我转变观念,我的任务是\n"
                          "  ") +
           taskName + QStringLiteral("\n        ");
}

namespace breathing {

const QStringList &stageNames() {
    static const QStringList names{QStringLiteral("吸气"), QStringLiteral("屏息"), QStringLiteral("呼气"),
                                   QStringLiteral("屏息")};
    return names;
}

const QList<int> &durations() {
    // Seconds for each entry of stageNames, in the same order. Two stages share a name, so a stage
    // is identified by its index.
    static const QList<int> seconds{5, 4, 5, 2};
    return seconds;
}

int cycleSeconds() {
    int sum = 0;
    for (int d : durations())
        sum += d;
    return sum;
}

qreal curve(qreal t) {
    static const QEasingCurve ease(QEasingCurve::InOutCubic);
    const qreal total = cycleSeconds();
    const qreal at = std::clamp<qreal>(t, 0, 1) * total;
    const QList<int> &d = durations();
    const qreal inEnd = d[0], holdEnd = inEnd + d[1], outEnd = holdEnd + d[2];
    if (at < inEnd)
        return 0.5 + 0.5 * ease.valueForProgress(at / d[0]);
    if (at < holdEnd)
        return 1.0;
    if (at < outEnd)
        return 1.0 - 0.5 * ease.valueForProgress((at - holdEnd) / d[2]);
    return 0.5;
}

BreathingState at(qint64 elapsedMs) {
    BreathingState state;
    const qint64 cycleMs = qint64(cycleSeconds()) * 1000;
    const qint64 elapsed = std::max<qint64>(0, elapsedMs);
    // Limited before the cast, so that a very long time cannot overflow the int.
    state.cycleCount = int(std::min<qint64>(elapsed / cycleMs, kCycles));
    if (state.cycleCount >= kCycles) {
        // The clock stops at the third wrap: what shows is frozen at the cycle's start.
        state.finished = true;
        state.stage = 0;
        state.remainingSeconds = durations().at(0);
        state.scale = curve(0);
        return state;
    }
    const qint64 inCycle = elapsed % cycleMs;
    qint64 sum = 0;
    for (int i = 0; i < durations().size(); ++i) {
        sum += qint64(durations().at(i)) * 1000;
        // Strictly greater, so a stage begins exactly at its boundary: 5000 ms is already stage 1.
        if (sum > inCycle) {
            state.stage = i;
            // Rounded up, so the countdown never shows 0 within a stage: at 4999 ms it is 1, at
            // 5000 ms the next stage starts with 4.
            state.remainingSeconds = int((sum - inCycle + 999) / 1000);
            break;
        }
    }
    state.scale = curve(qreal(inCycle) / cycleMs);
    return state;
}

} // namespace breathing

} // namespace quillmere::consult
