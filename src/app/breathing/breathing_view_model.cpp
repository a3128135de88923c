/*
 * Runs the exercise from a timer of about 60 ticks a second. A tick turns the time since start()
 * into a complete state, stores it and announces it with one signal. Nothing is counted per tick,
 * so late or lost ticks cause no drift.
 */
#include "breathing_view_model.h"

#include "screen_services.h"
#include "support/clock.h"

namespace quillmere {

BreathingViewModel::BreathingViewModel(QObject *parent) : AppViewModel(parent) {
    m_frames.setInterval(16);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, &BreathingViewModel::tick);
    // Before the first frame the count shows 0 and the circle its smallest size.
    m_state.remainingSeconds = 0;
}

BreathingViewModel::BreathingViewModel(const ScreenServices &services, QObject *parent) : BreathingViewModel(parent) { attach(services); }

void BreathingViewModel::attach(const ScreenServices &s) {
    m_clock = s.clock;
    start();
}

void BreathingViewModel::start() {
    m_startMs = nowMs();
    m_started = true;
    m_frames.start();
}

qint64 BreathingViewModel::nowMs() const {
    return m_clock->nowEpochMicros() / 1000;
}

// Goes by name, so stages that share a name share a tone; an index without a name gives Other.
BreathingViewModel::Tone BreathingViewModel::stageTone() const {
    const QString name = stageName();
    if (name == QStringLiteral("吸气"))
        return Inhale;
    if (name == QStringLiteral("屏息"))
        return Hold;
    if (name == QStringLiteral("呼气"))
        return Exhale;
    return Other;
}

void BreathingViewModel::tick() {
    if (!m_started || m_state.finished)
        return;
    const consult::BreathingState next = consult::breathing::at(nowMs() - m_startMs);
    // The finished state is still stored and announced below; later ticks return early.
    if (next.finished)
        m_frames.stop();
    m_state = next;
    emit changed();
}

} // namespace quillmere
