#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quillmere {

// The count-up overlay of an award: 1.5 s counting the balance from `from` to `to` in whole
// hundredths (ease-in-out), then 1 s shrinking to 90 % and fading out (ease-in), then gone.
// At most one shows; a newer award replaces the showing one at once. QML draws this state.
class PointAnimation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    Q_PROPERTY(qint64 from READ from NOTIFY started)
    Q_PROPERTY(qint64 to READ to NOTIFY started)
    Q_PROPERTY(int generation READ generation NOTIFY started)
    Q_PROPERTY(QString awardText READ awardText NOTIFY started)
    Q_PROPERTY(qint64 shown READ shown NOTIFY frameChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY frameChanged)
    Q_PROPERTY(double scale READ scale NOTIFY frameChanged)
    Q_PROPERTY(double opacity READ opacity NOTIFY frameChanged)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)

public:
    static constexpr int kCountMs = 1500;
    static constexpr int kFadeMs = 1000;

    // What the overlay shows `elapsedMs` after it appeared.
    struct Frame {
        qint64 shown;
        double scale;
        double opacity;
    };
    static Frame frameAt(qint64 from, qint64 to, int elapsedMs);
    static const QEasingCurve &easeInOut();
    static const QEasingCurve &easeIn();

    // No default constructor: Qt 6.4 would prefer it to create() for the QML singleton.
    explicit PointAnimation(QObject *parent);
    ~PointAnimation() override;

    static PointAnimation *create(QQmlEngine *, QJSEngine *);

    // ShowPointAnimation: replaces a showing overlay, then shows the count from `from` to `to`.
    Q_INVOKABLE void show(qint64 from, qint64 to);
    // Removes the overlay at once, e.g. when the window goes away.
    Q_INVOKABLE void remove();
    // Holds the overlay at `elapsedMs` (screenshots and benchmarks).
    Q_INVOKABLE void freezeAt(int elapsedMs);

    bool showing() const { return m_animation != nullptr; }
    qint64 from() const { return m_from; }
    qint64 to() const { return m_to; }
    int generation() const { return m_generation; }
    QString awardText() const;
    qint64 shown() const { return m_frame.shown; }
    QString balanceText() const;
    double scale() const { return m_frame.scale; }
    double opacity() const { return m_frame.opacity; }
    int elapsed() const { return m_elapsed; }
    static QString monoFamily();

signals:
    void showingChanged();
    void started();
    void frameChanged();
    // The overlay of `generation` ran to its end and was removed.
    void finished(int generation);

private:
    void setElapsed(int elapsedMs);

    QVariantAnimation *m_animation = nullptr; // released whenever the overlay goes
    qint64 m_from = 0;
    qint64 m_to = 0;
    int m_generation = 0;
    int m_elapsed = 0;
    Frame m_frame{0, 1.0, 1.0};
};

} // namespace quillmere
