#pragma once

#include "app_view_model.h"
#include "consultation_rules.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class Clock;
class Navigator;

// The breathing exercise ("BreathingPage"): three cycles of breathe in, hold, breathe out, hold.
// The stage, the seconds left, the cycles and the breath curve are read from the root's clock at
// every frame (tick()), so tests drive the exercise with a clock of their own.
class BreathingViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int stage READ stage NOTIFY changed)
    Q_PROPERTY(QString stageName READ stageName NOTIFY changed)
    // Which colour the stage wears.
    Q_PROPERTY(Tone stageTone READ stageTone NOTIFY changed)
    Q_PROPERTY(int remainingSeconds READ remainingSeconds NOTIFY changed)
    Q_PROPERTY(int cycleCount READ cycleCount NOTIFY changed)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY changed)
    // The circle's scale, 0.5 to 1.0 of its full size.
    Q_PROPERTY(qreal scale READ scale NOTIFY changed)

public:
    enum Tone { Inhale, Hold, Exhale, Other };
    Q_ENUM(Tone)

    explicit BreathingViewModel(QObject *parent = nullptr);
    explicit BreathingViewModel(const ScreenServices &services, QObject *parent = nullptr);

    int stage() const { return m_state.stage; }
    QString stageName() const { return consult::breathing::stageNames().value(m_state.stage); }
    Tone stageTone() const;
    int remainingSeconds() const { return m_state.remainingSeconds; }
    int cycleCount() const { return m_state.cycleCount; }
    bool isFinished() const { return m_state.finished; }
    qreal scale() const { return m_state.scale; }

    // One frame: reads the clock. Nothing moves once the exercise has finished.
    Q_INVOKABLE void tick();

signals:
    void changed();

private:
    void attach(const ScreenServices &services) override;
    void start();
    qint64 nowMs() const;

    const Clock *m_clock = nullptr;
    qint64 m_startMs = 0;
    bool m_started = false;
    consult::BreathingState m_state;
    QTimer m_frames;
};

} // namespace quillmere
