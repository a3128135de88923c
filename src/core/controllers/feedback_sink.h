#pragma once

#include <QList>
#include <QObject>

namespace quillmere {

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
};

// What a moment of praise shows and plays. The application renders it; tests record it.
class FeedbackSink {
public:
    virtual ~FeedbackSink() = default;
    // The count-up from one balance to another, in hundredths.
    virtual void showPointAnimation(qint64 from, qint64 to) = 0;
    // The reward sound, with a vibration when vibration is on.
    virtual void playSound() = 0;
    virtual void launchConfetti(const ConfettiOptions &options) = 0;
};

// Feedback that goes nowhere (headless use).
class NullFeedbackSink final : public FeedbackSink {
public:
    void showPointAnimation(qint64, qint64) override {}
    void playSound() override {}
    void launchConfetti(const ConfettiOptions &) override {}
};

} // namespace quillmere
