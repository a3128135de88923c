/*
 * Forwards each kind of praise feedback to the object that performs it, holding plain pointers
 * that must stay valid as long as this sink is used.
 */
#include "app_feedback.h"

#include "confetti.h"
#include "controllers/services.h"
#include "point_animation.h"
#include "sound_service.h"

namespace quillmere {

AppFeedback::AppFeedback(PointAnimation *overlay, SoundService *sound, ConfettiController *confetti,
                         RandomSource *random)
    : m_overlay(overlay), m_sound(sound), m_confetti(confetti), m_random(random) {}

void AppFeedback::showPointAnimation(qint64 from, qint64 to) { m_overlay->show(from, to); }

// Detached, so the caller doesn't wait for the sound to end.
void AppFeedback::playSound() { startDetached(m_sound->playSound()); }

void AppFeedback::launchConfetti(int ticks) { m_confetti->launch(ConfettiOptions::praise(*m_random, ticks)); }

} // namespace quillmere
