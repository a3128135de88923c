#pragma once

#include <QtGlobal>

namespace quillmere {

// What a moment of praise shows and plays. The application renders it; tests record it.
class FeedbackSink {
public:
    virtual ~FeedbackSink() = default;
    // The count-up from one balance to another, in hundredths.
    virtual void showPointAnimation(qint64 from, qint64 to) = 0;
    // The reward sound, with a vibration when vibration is on.
    virtual void playSound() = 0;
    // A burst of confetti that runs `ticks` steps of a 60 Hz animation; how it looks is the
    // sink's own business.
    virtual void launchConfetti(int ticks) = 0;
};

// Feedback that goes nowhere (headless use).
class NullFeedbackSink final : public FeedbackSink {
public:
    void showPointAnimation(qint64, qint64) override {}
    void playSound() override {}
    void launchConfetti(int) override {}
};

} // namespace quillmere
