/*
 * Runs the count-up overlay as a timeline in milliseconds. show starts an animation whose value is
 * the elapsed time; setElapsed turns each value into a frame through the pure function frameAt and
 * emits frameChanged. The animation pointer doubles as the showing state, so show and remove keep
 * it in step with showingChanged.
 */
#include "point_animation.h"

#include "app_services.h"

#include "support/points.h"

#include <QFontDatabase>
#include <QPointF>
#include <QQmlEngine>

#include <cmath>

namespace quillmere {

namespace {

// The curve runs from (0, 0) to the fixed end (1, 1); the arguments are its two control points.
QEasingCurve cubicBezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

} // namespace

const QEasingCurve &PointAnimation::easeInOut() {
    static const QEasingCurve curve = cubicBezier(0.42, 0.0, 0.58, 1.0);
    return curve;
}

const QEasingCurve &PointAnimation::easeIn() {
    static const QEasingCurve curve = cubicBezier(0.42, 0.0, 1.0, 1.0);
    return curve;
}

// Counting from 100 to 300, 750 ms is halfway and shows about 200. At 1500 ms the fade begins from
// full size and opacity. Times outside the timeline are clamped, so 2500 ms and later give scale
// 0.9 and opacity 0.
PointAnimation::Frame PointAnimation::frameAt(qint64 from, qint64 to, int elapsedMs) {
    if (elapsedMs < kCountMs) {
        const double t = easeInOut().valueForProgress(std::max(0, elapsedMs) / double(kCountMs));
        return {from + qint64(std::llround(double(to - from) * t)), 1.0, 1.0};
    }
    const double t = easeIn().valueForProgress(std::min(elapsedMs - kCountMs, kFadeMs) / double(kFadeMs));
    return {to, 1.0 - 0.1 * t, 1.0 - t};
}

PointAnimation::PointAnimation(QObject *parent) : QObject(parent) {}

PointAnimation::~PointAnimation() { delete m_animation; }

PointAnimation *PointAnimation::create(QQmlEngine *engine, QJSEngine *) {
    return qmlRootMember(engine, &AppServices::pointAnimation);
}

void PointAnimation::show(qint64 from, qint64 to) {
    const bool wasShowing = showing();
    delete m_animation; // the replaced overlay never reaches its end
    m_from = from;
    m_to = to;
    ++m_generation;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0);
    m_animation->setEndValue(kCountMs + kFadeMs);
    m_animation->setDuration(kCountMs + kFadeMs);
    // Captured by value so that finished names the overlay this animation belongs to.
    const int generation = m_generation;
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setElapsed(value.toInt()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this, generation] {
        remove();
        emit finished(generation);
    });
    // No real time equals -1, so setElapsed(0) can't be skipped as unchanged and the new frame is
    // ready before started is emitted.
    m_elapsed = -1;
    setElapsed(0);
    emit started();
    if (!wasShowing)
        emit showingChanged();
    m_animation->start();
}

void PointAnimation::remove() {
    if (!m_animation)
        return;
    m_animation->stop();
    m_animation->deleteLater(); // may be called from its own finished signal
    m_animation = nullptr;
    emit showingChanged();
}

void PointAnimation::freezeAt(int elapsedMs) {
    if (!m_animation)
        return;
    m_animation->pause();
    m_animation->setCurrentTime(elapsedMs);
    // The animation need not report a new value for this time, so it is set directly; a repeat of
    // the same time is ignored.
    setElapsed(elapsedMs);
}

void PointAnimation::setElapsed(int elapsedMs) {
    if (elapsedMs == m_elapsed)
        return;
    m_elapsed = elapsedMs;
    m_frame = frameAt(m_from, m_to, elapsedMs);
    emit frameChanged();
}

QString PointAnimation::awardText() const { return QStringLiteral("+") + formatPointsTwoDecimals(m_to - m_from); }

QString PointAnimation::balanceText() const { return formatPointsTwoDecimals(m_frame.shown); }

QString PointAnimation::monoFamily() {
    // The balance wants fixed-width digits so it does not jitter while counting.
    for (const QString &family : {QStringLiteral("RobotoMono"), QStringLiteral("Roboto Mono"),
                                  QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono")})
        if (QFontDatabase::hasFamily(family))
            return family;
    // None of the preferred families is installed, so the system's fixed-width font takes their
    // place.
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace quillmere
