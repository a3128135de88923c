#include "app_feedback.h"

#include "confetti.h"
#include "controllers/services.h"
#include "point_animation.h"
#include "sound_service.h"

namespace quillmere {

AppFeedback::AppFeedback()
    : AppFeedback(&PointAnimation::instance(), &SoundService::instance(), &ConfettiController::instance()) {}

AppFeedback::AppFeedback(PointAnimation *overlay, SoundService *sound, ConfettiController *confetti)
    : m_overlay(overlay), m_sound(sound), m_confetti(confetti) {}

void AppFeedback::showPointAnimation(qint64 from, qint64 to) { m_overlay->show(from, to); }

void AppFeedback::playSound() { startDetached(m_sound->playSound()); }

void AppFeedback::launchConfetti(const ConfettiOptions &options) { m_confetti->launch(options); }

} // namespace quillmere
