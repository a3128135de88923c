/*
 * Holds the state of one rating from the first tap to its single result. select changes the level
 * until submit starts a short pause; the end of that pause or a dismissal, whichever comes first,
 * goes through close, which emits the result. The submitting and closed flags are never reset, so
 * each rating needs a new object.
 */
#include "difficulty_selector.h"

namespace quillmere {

DifficultySelector::DifficultySelector(QObject *parent) : QObject(parent) {
    m_submitTimer.setSingleShot(true);
    m_submitTimer.setInterval(kSubmitDelayMs);
    connect(&m_submitTimer, &QTimer::timeout, this, [this] {
        // The level read here is the one submitted, because select refuses changes during the
        // pause.
        close(true, {{QStringLiteral("difficulty"), m_difficulty},
                     {QStringLiteral("basePoints"), basePoints()}});
    });
}

const QList<DifficultyLevel> &DifficultySelector::table() {
    // Entry n must hold level n: levelInfo finds it by position.
    static const QList<DifficultyLevel> levels = {
        {1, QStringLiteral("轻松完成"), QColor(0xFF4CAF50), QChar(0xe815), 5000},  // very satisfied
        {2, QStringLiteral("简单任务"), QColor(0xFF8BC34A), QChar(0xe813), 10000}, // satisfied
        {3, QStringLiteral("中等难度"), QColor(0xFFFFC107), QChar(0xe812), 20000}, // neutral
        {4, QStringLiteral("比较困难"), QColor(0xFFFF9800), QChar(0xe811), 30000}, // dissatisfied
        {5, QStringLiteral("极限挑战"), QColor(0xFFF44336), QChar(0xef55), 50000}, // fire
    };
    return levels;
}

const DifficultyLevel &DifficultySelector::levelInfo(int level) {
    // Out-of-range levels take the nearest entry: 0 gives level 1 and 9 gives level 5.
    return table().at(qBound(1, level, 5) - 1);
}

QVariantList DifficultySelector::levels() const {
    QVariantList out;
    for (const DifficultyLevel &l : table())
        out.append(QVariantMap{{QStringLiteral("level"), l.level},
                               {QStringLiteral("label"), l.label},
                               {QStringLiteral("color"), l.color},
                               {QStringLiteral("icon"), QString(l.icon)},
                               {QStringLiteral("basePoints"), l.basePoints}});
    return out;
}

void DifficultySelector::select(int level) {
    if (m_isSubmitting || m_closed || level < 1 || level > 5 || level == m_difficulty)
        return;
    m_difficulty = level;
    emit difficultyChanged();
}

void DifficultySelector::submit() {
    if (m_isSubmitting || m_closed)
        return;
    m_isSubmitting = true;
    emit isSubmittingChanged();
    m_submitTimer.start();
}

void DifficultySelector::dismiss() {
    // A dismissal during the pause wins, since the stopped timer no longer delivers the rating.
    m_submitTimer.stop();
    close(false, {});
}

void DifficultySelector::close(bool rated, const QVariantMap &result) {
    if (m_closed)
        return;
    // Set before the signal, so that a handler reads closed as true and a nested dismiss emits
    // nothing more.
    m_closed = true;
    emit finished(rated, result);
}

} // namespace quillmere
