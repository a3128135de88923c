#pragma once

#include "controllers/feedback_sink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace quillmere {

class RandomSource;

// One burst of confetti.
struct ConfettiOptions {
    int particleCount = 50;
    double angle = 90;   // degrees; 90 is straight up
    double spread = 50;  // degrees
    double startVelocity = 45;
    double decay = 0.9;
    double gravity = 1;
    double drift = 0;
    bool flat = false;
    int ticks = 150;
    double originX = 0.5; // fraction of the window's width
    double originY = 0.6; // fraction of the window's height, from the top
    double scalar = 1;
    QList<quint32> colors;

    // The burst that praises finished work: 50 to 99 papers in six bright colours, launched
    // upwards within 35 degrees of vertical.
    static ConfettiOptions praise(RandomSource &random, int ticks);
};

// One paper of a burst. Positions are in logical pixels relative to the burst's origin; one
// tick is one step of a 60 Hz animation.
struct ConfettiParticle {
    double x = 0;
    double y = 0;
    double wobble = 0;
    double wobbleSpeed = 0;
    double wobbleX = 0;
    double wobbleY = 0;
    double velocity = 0;
    double angle2D = 0; // radians, screen coordinates (y grows downwards)
    double tiltAngle = 0;
    double tiltSin = 0;
    double tiltCos = 0;
    double random = 0;
    quint32 color = 0xFFFFFFFF;
    int tick = 0;

    // The corners of the paper as it is drawn, and its opacity (fading over the burst).
    std::array<QPointF, 4> corners() const;
};

// The particle physics of one burst of confetti: launch spread around an angle, speed that
// decays each tick, gravity, sideways drift, a wobble and a tilt that make the paper flutter.
class ConfettiBurst {
public:
    ConfettiBurst(const ConfettiOptions &options, RandomSource &random);

    // Moves every particle one tick on; returns false once the burst has run its ticks.
    bool step();
    bool finished() const { return m_tick >= m_options.ticks; }
    int tick() const { return m_tick; }
    double progress() const { return m_options.ticks > 0 ? double(m_tick) / m_options.ticks : 1.0; }
    // 1 at launch, 0 at the end.
    double opacity() const { return std::max(0.0, 1.0 - progress()); }
    const ConfettiOptions &options() const { return m_options; }
    const std::vector<ConfettiParticle> &particles() const { return m_particles; }

private:
    ConfettiOptions m_options;
    std::vector<ConfettiParticle> m_particles;
    int m_tick = 0;
};

// The bursts flying over the window. A burst is dropped when it has run its ticks.
class ConfettiController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(int burstCount READ burstCount NOTIFY changed)

public:
    explicit ConfettiController(RandomSource *random, QObject *parent = nullptr);

    // The QML singleton: the bursts of the engine's application root.
    static ConfettiController *create(QQmlEngine *, QJSEngine *);

    void launch(const ConfettiOptions &options);
    // Moves every burst `ticks` ticks on and drops the finished ones.
    Q_INVOKABLE void advance(int ticks = 1);
    Q_INVOKABLE void clear();

    bool active() const { return !m_bursts.empty(); }
    int burstCount() const { return int(m_bursts.size()); }
    int particleCount() const;
    const std::vector<ConfettiBurst> &bursts() const { return m_bursts; }

signals:
    void changed();
    void activeChanged();
    void launched();

private:
    RandomSource *m_random;
    std::vector<ConfettiBurst> m_bursts;
};

// Draws the bursts of a ConfettiController over its whole area in the scene graph and moves
// them on with the window's frames (60 ticks per second, whatever the frame rate).
class ConfettiView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmere::ConfettiController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    explicit ConfettiView(QQuickItem *parent = nullptr);

    ConfettiController *controller() const { return m_controller; }
    void setController(ConfettiController *controller);
    // Off: the bursts stay where they are (screenshots and benchmarks).
    bool running() const { return m_running; }
    void setRunning(bool running);

signals:
    void controllerChanged();
    void runningChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void onFrame();
    void connectWindow(QQuickWindow *window);

    QPointer<ConfettiController> m_controller;
    QMetaObject::Connection m_controllerConnection;
    QMetaObject::Connection m_windowConnection;
    QElapsedTimer m_clock;
    double m_pendingMs = 0;
    bool m_running = true;
};

} // namespace quillmere
