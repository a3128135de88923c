#include "breathing_view_model.h"

#include "app_services.h"
#include "support/clock.h"
#include "support/navigator.h"
#include "support/screens.h"

namespace quillmere {

BreathingViewModel::BreathingViewModel(QObject *parent) : AppViewModel(parent) {
    m_frames.setInterval(16);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, &BreathingViewModel::tick);
    // Before the first frame the count shows 0 and the circle its smallest size.
    m_state.remainingSeconds = 0;
}

BreathingViewModel::BreathingViewModel(Navigator *navigator, const Clock *clock, QObject *parent)
    : BreathingViewModel(parent) {
    m_navigator = navigator;
    m_clock = clock;
    start();
}

void BreathingViewModel::attach(AppServices &app) {
    m_navigator = app.navigator();
    m_clock = app.clock();
    start();
}

void BreathingViewModel::start() {
    m_startMs = nowMs();
    m_started = true;
    m_frames.start();
}

qint64 BreathingViewModel::nowMs() const {
    const Clock &clock = m_clock ? *m_clock : Clock::system();
    return clock.nowEpochMicros() / 1000;
}

QString BreathingViewModel::stageTone() const {
    const QString name = stageName();
    if (name == QStringLiteral("吸气"))
        return QStringLiteral("inhale");
    if (name == QStringLiteral("屏息"))
        return QStringLiteral("hold");
    if (name == QStringLiteral("呼气"))
        return QStringLiteral("exhale");
    return QStringLiteral("other");
}

void BreathingViewModel::tick() {
    if (!m_started || m_state.finished)
        return;
    const consult::BreathingState next = consult::breathing::at(nowMs() - m_startMs);
    if (next.finished)
        m_frames.stop();
    m_state = next;
    emit changed();
}

void BreathingViewModel::goBack() {
    if (m_navigator)
        m_navigator->back();
}

void BreathingViewModel::close() {
    m_frames.stop();
    if (m_navigator && m_navigator->top() == Screens::BreathingPage)
        m_navigator->pop();
}

} // namespace quillmere
