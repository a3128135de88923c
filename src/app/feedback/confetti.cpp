/*
 * Simulates bursts of paper and draws them as coloured triangles. The controller owns the bursts:
 * launch adds one, advance steps them all and drops the finished ones. The view drives this from
 * the window's frames: each swapped frame turns elapsed time into whole ticks, advances the
 * controller and asks for another frame, and updatePaintNode rebuilds the vertices from the
 * current particles. The loop ends when no burst is left, and the launched signal starts it again.
 */
#include "confetti.h"

#include "app_services.h"

#include "support/random_source.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

#include <cmath>
#include <numbers>

namespace quillmere {

// Two opposite corners come from the position and the wobble point, the tilt shifting the others.
// With flat paper and scalar 1, tilt is 0 and the wobble point lies 10 pixels right and down,
// which gives a plain 10 by 10 square.
std::array<QPointF, 4> ConfettiParticle::corners() const {
    const double x1 = x + random * tiltCos;
    const double y1 = y + random * tiltSin;
    const double x2 = wobbleX + random * tiltCos;
    const double y2 = wobbleY + random * tiltSin;
    return {QPointF(x, y), QPointF(wobbleX, y1), QPointF(x2, y2), QPointF(x1, wobbleY)};
}

ConfettiBurst::ConfettiBurst(const ConfettiOptions &options, RandomSource &random) : m_options(options) {
    constexpr double pi = std::numbers::pi;
    const double angle = options.angle * pi / 180;
    const double spread = options.spread * pi / 180;
    // The white fallback keeps the modulo below from dividing by zero.
    const QList<quint32> colors = options.colors.isEmpty() ? QList<quint32>{0xFFFFFFFF} : options.colors;
    m_particles.reserve(size_t(std::max(0, options.particleCount)));
    for (int i = 0; i < options.particleCount; ++i) {
        ConfettiParticle p;
        // Each particle takes five draws in a fixed order; reordering them changes the burst that
        // a given random sequence produces.
        p.wobble = random.nextDouble() * 10;
        // The draw spans 0.05 to 0.15 but is capped at 0.11, so draws above 0.6 share the top
        // speed.
        p.wobbleSpeed = std::min(0.11, random.nextDouble() * 0.1 + 0.05);
        // Between half and one and a half times the start velocity: 45 gives 22.5 up to just under
        // 67.5.
        p.velocity = options.startVelocity * 0.5 + random.nextDouble() * options.startVelocity;
        // 90 degrees is straight up; screen y grows downwards, hence the minus.
        p.angle2D = -angle + (0.5 * spread - random.nextDouble() * spread);
        p.tiltAngle = (random.nextDouble() * 0.5 + 0.25) * pi;
        p.color = colors.at(i % colors.size());
        p.wobbleX = 0;
        p.wobbleY = 0;
        m_particles.push_back(p);
    }
}

bool ConfettiBurst::step() {
    if (finished())
        return false;
    const ConfettiOptions &o = m_options;
    for (ConfettiParticle &p : m_particles) {
        // The move uses the speed before this tick's decay: at velocity 45 and decay 0.9 the paper
        // flies 45 pixels, then 40.5. Gravity adds a constant fall per tick and doesn't build up.
        p.x += std::cos(p.angle2D) * p.velocity + o.drift;
        p.y += std::sin(p.angle2D) * p.velocity + o.gravity * 3;
        p.velocity *= o.decay;
        if (o.flat) {
            p.wobble = 0;
            p.wobbleX = p.x + 10 * o.scalar;
            p.wobbleY = p.y + 10 * o.scalar;
            p.tiltSin = 0;
            p.tiltCos = 0;
            p.random = 1;
        } else {
            p.wobble += p.wobbleSpeed;
            p.wobbleX = p.x + 10 * o.scalar * std::cos(p.wobble);
            p.wobbleY = p.y + 10 * o.scalar * std::sin(p.wobble);
            p.tiltAngle += 0.1;
            p.tiltSin = std::sin(p.tiltAngle);
            p.tiltCos = std::cos(p.tiltAngle);
            // A different flutter for each paper on each tick, without another random draw.
            p.random = 2 + std::fmod(std::abs(p.wobble * 7.13 + p.tiltAngle * 3.7), 1.0);
        }
        ++p.tick;
    }
    ++m_tick;
    return !finished();
}

ConfettiOptions ConfettiOptions::praise(RandomSource &random, int ticks) {
    ConfettiOptions options;
    options.particleCount = 50 + int(50 * random.nextDouble());
    options.angle = 55 + 70 * random.nextDouble();
    options.spread = 50 + 20 * random.nextDouble();
    options.ticks = ticks;
    options.colors = {0xFF26CCFF, 0xFFA25AFD, 0xFFFF5E7E, 0xFFFCFF42, 0xFFFFA62D, 0xFFFF36FF};
    return options;
}

ConfettiController::ConfettiController(RandomSource *random, QObject *parent) : QObject(parent), m_random(random) {}

ConfettiController *ConfettiController::create(QQmlEngine *engine, QJSEngine *) {
    return qmlRootMember(engine, &AppServices::confetti);
}

void ConfettiController::launch(const ConfettiOptions &options) {
    // Read before the burst is added, so activeChanged fires only when the first burst arrives and
    // not for overlapping ones.
    const bool wasActive = active();
    m_bursts.emplace_back(options, *m_random);
    if (!wasActive)
        emit activeChanged();
    emit launched();
    emit changed();
}

void ConfettiController::advance(int ticks) {
    if (m_bursts.empty() || ticks <= 0)
        return;
    // A burst that finishes early stops stepping, even if ticks remain for the others.
    for (ConfettiBurst &burst : m_bursts)
        for (int i = 0; i < ticks && burst.step(); ++i) {
        }
    std::erase_if(m_bursts, [](const ConfettiBurst &b) { return b.finished(); });
    emit changed();
    if (m_bursts.empty())
        emit activeChanged();
}

void ConfettiController::clear() {
    if (m_bursts.empty())
        return;
    m_bursts.clear();
    emit changed();
    emit activeChanged();
}

int ConfettiController::particleCount() const {
    int n = 0;
    for (const ConfettiBurst &b : m_bursts)
        n += int(b.particles().size());
    return n;
}

ConfettiView::ConfettiView(QQuickItem *parent) : QQuickItem(parent) {
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents);
}

void ConfettiView::setController(ConfettiController *controller) {
    if (m_controller == controller)
        return;
    disconnect(m_controllerConnection);
    m_controller = controller;
    if (controller)
        m_controllerConnection = connect(controller, &ConfettiController::launched, this, [this] {
            // Time spent idle before the launch must not count as flight time. The update() asks
            // for the frame that sets the loop going.
            m_clock.restart();
            m_pendingMs = 0;
            update();
        });
    emit controllerChanged();
    update();
}

void ConfettiView::setRunning(bool running) {
    if (m_running == running)
        return;
    m_running = running;
    // Drops the time that passed in the previous state, so paper resumes where it stopped.
    m_clock.restart();
    m_pendingMs = 0;
    emit runningChanged();
    update();
}

void ConfettiView::itemChange(ItemChange change, const ItemChangeData &value) {
    // The window is null when the item leaves its scene; connectWindow then only drops the old
    // connection.
    if (change == ItemSceneChange)
        connectWindow(value.window);
    QQuickItem::itemChange(change, value);
}

void ConfettiView::connectWindow(QQuickWindow *window) {
    disconnect(m_windowConnection);
    if (window)
        // After the swap, not during the frame: an update() asked for while the frame is being
        // synchronised is taken by that frame and would not ask for the next one.
        m_windowConnection =
            connect(window, &QQuickWindow::frameSwapped, this, &ConfettiView::onFrame, Qt::QueuedConnection);
}

void ConfettiView::onFrame() {
    // Returning without update() lets the frame loop stop once no paper is flying.
    if (!m_controller || !m_controller->active())
        return;
    if (!m_running) {
        update();
        return;
    }
    constexpr double tickMs = 1000.0 / 60.0;
    // The first frame only starts the clock, as there is no earlier frame to measure from.
    if (!m_clock.isValid()) {
        m_clock.start();
        update();
        return;
    }
    // In nanoseconds: whole milliseconds would drop up to one per frame and slow the paper down
    // by several percent.
    m_pendingMs += double(m_clock.nsecsElapsed()) / 1e6;
    m_clock.restart();
    // After a stall the paper catches up by at most a few ticks instead of jumping.
    const int ticks = std::min(4, int(m_pendingMs / tickMs));
    // Carries the unused part over: 40 ms gives 2 ticks and leaves about 6.7 ms. A 200 ms stall
    // gives 4 ticks, and the remaining 133 ms is cut to one tick.
    m_pendingMs = std::min(m_pendingMs - ticks * tickMs, tickMs);
    // On fast displays ticks can be 0, which advance ignores.
    m_controller->advance(ticks);
    update(); // asks for the next frame while paper is flying
}

// Qt calls this on the render thread while the GUI thread is blocked, so the bursts can't change
// during the read.
QSGNode *ConfettiView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<QSGGeometryNode *>(old);
    const int particles = m_controller ? m_controller->particleCount() : 0;
    if (!node) {
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        // The ownership flags make the node delete its geometry and material along with itself.
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    QSGGeometry *geometry = node->geometry();
    // Two triangles of three vertices per paper; with no particles this empties the geometry and
    // clears the last frame's paper.
    geometry->allocate(particles * 6);
    if (particles > 0) {
        auto *v = geometry->vertexDataAsColoredPoint2D();
        for (const ConfettiBurst &burst : m_controller->bursts()) {
            const QPointF origin(burst.options().originX * width(), burst.options().originY * height());
            const double alpha = burst.opacity();
            for (const ConfettiParticle &p : burst.particles()) {
                const auto corners = p.corners();
                const quint32 c = p.color;
                // Combines the burst's fade with the colour's own alpha. An opaque colour halfway
                // through a burst gives 0.5, so a channel of 255 becomes 128.
                const double a = alpha * ((c >> 24) & 0xFF) / 255.0;
                // The vertex colour material takes premultiplied colours.
                const auto channel = [a](quint32 value) { return uchar(std::lround(value * a)); };
                const uchar r = channel((c >> 16) & 0xFF), g = channel((c >> 8) & 0xFF), b = channel(c & 0xFF);
                const uchar alphaByte = uchar(std::lround(255 * a));
                const auto put = [&](int corner) {
                    const QPointF at = origin + corners[size_t(corner)];
                    (v++)->set(float(at.x()), float(at.y()), r, g, b, alphaByte);
                };
                // Both triangles share the diagonal from corner 0 to corner 2.
                put(0), put(1), put(2);
                put(0), put(2), put(3);
            }
        }
    }
    // The vertices were rewritten in place, which the renderer notices only through this mark.
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

} // namespace quillmere
