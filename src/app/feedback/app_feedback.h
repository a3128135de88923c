#pragma once

#include "controllers/feedback_sink.h"

namespace quillmere {

class ConfettiController;
class PointAnimation;
class RandomSource;
class SoundService;

// The feedback of a moment of praise in the window: the count-up overlay, the sound with its
// vibration, and confetti drawn from `random` in the look of praise.
class AppFeedback final : public FeedbackSink {
public:
    AppFeedback(PointAnimation *overlay, SoundService *sound, ConfettiController *confetti, RandomSource *random);

    void showPointAnimation(qint64 from, qint64 to) override;
    void playSound() override;
    void launchConfetti(int ticks) override;

private:
    PointAnimation *m_overlay;
    SoundService *m_sound;
    ConfettiController *m_confetti;
    RandomSource *m_random;
};

} // namespace quillmere
