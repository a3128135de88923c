#pragma once

#include "controllers/feedback_sink.h"

namespace quillmere {

class ConfettiController;
class PointAnimation;
class SoundService;

// The feedback of a moment of praise in the window: the count-up overlay, the sound with its
// vibration, and confetti. Defaults to the process-wide overlay, sound and confetti that the
// QML feedback layer draws.
class AppFeedback final : public FeedbackSink {
public:
    AppFeedback();
    AppFeedback(PointAnimation *overlay, SoundService *sound, ConfettiController *confetti);

    void showPointAnimation(qint64 from, qint64 to) override;
    void playSound() override;
    void launchConfetti(const ConfettiOptions &options) override;

private:
    PointAnimation *m_overlay;
    SoundService *m_sound;
    ConfettiController *m_confetti;
};

} // namespace quillmere
