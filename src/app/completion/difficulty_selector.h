#pragma once

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

// One choice of the difficulty rating.
struct DifficultyLevel {
    int level;
    QString label;
    QColor color;
    QChar icon; // "Material Icons" codepoint
    qint64 basePoints; // ceiling of the award, in hundredths
};

// The rules of the difficulty rating dialog: which level is chosen, the submitting pause and
// the single close with its result. The dialog QML only draws this state.
class DifficultySelector : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int difficulty READ difficulty NOTIFY difficultyChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(bool closed READ closed NOTIFY finished)
    Q_PROPERTY(QVariantList levels READ levels CONSTANT)
    Q_PROPERTY(QString label READ label NOTIFY difficultyChanged)
    Q_PROPERTY(QColor color READ color NOTIFY difficultyChanged)
    Q_PROPERTY(qint64 basePoints READ basePoints NOTIFY difficultyChanged)

public:
    // How long "领取奖励" shows its spinner before the dialog closes.
    static constexpr int kSubmitDelayMs = 300;

    explicit DifficultySelector(QObject *parent = nullptr);

    static const QList<DifficultyLevel> &table();
    static const DifficultyLevel &levelInfo(int level); // 1..5

    int difficulty() const { return m_difficulty; }
    bool isSubmitting() const { return m_isSubmitting; }
    bool closed() const { return m_closed; }
    QVariantList levels() const;
    QString label() const { return levelInfo(m_difficulty).label; }
    QColor color() const { return levelInfo(m_difficulty).color; }
    qint64 basePoints() const { return levelInfo(m_difficulty).basePoints; }

    // A tap on a level button; ignored while submitting or once closed.
    Q_INVOKABLE void select(int level);
    // "领取奖励": shows the spinner, then closes with the rating unless dismissed meanwhile.
    Q_INVOKABLE void submit();
    // A tap outside the dialog: closes without a rating.
    Q_INVOKABLE void dismiss();

signals:
    void difficultyChanged();
    void isSubmittingChanged();
    // Emitted once: rated with {"difficulty", "basePoints"}, or dismissed with an empty map.
    void finished(bool rated, const QVariantMap &result);

private:
    void close(bool rated, const QVariantMap &result);

    int m_difficulty = 1;
    bool m_isSubmitting = false;
    bool m_closed = false;
    QTimer m_submitTimer;
};

} // namespace quillmere
