#include "sound_service.h"

#include "app_services.h"

#include "controllers/services.h"
#include "settings/app_settings.h"
#include "support/app_error.h"
#include "support/console.h"

#include <QCoroSignal>
#include <QQmlEngine>

// Qt Multimedia comes with the assets (src/app/assets/CMakeLists.txt); without it every sound
// fails with a console line.
#ifdef QUILLMERE_SOUND_EFFECT
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#endif

#include <chrono>

namespace quillmere {

using namespace std::chrono_literals;

VibrationService::VibrationService(AppSettings *settings, Vibrator *vibrator, QObject *parent)
    : QObject(parent), m_settings(settings), m_vibrator(vibrator) {}

VibrationService *VibrationService::create(QQmlEngine *engine, QJSEngine *) {
    return qmlRootMember(engine, &AppServices::vibration);
}

void VibrationService::vibrate() {
    if (m_settings && !m_settings->vibrationEnabled())
        return;
    if (m_vibrator && m_vibrator->hasVibrator())
        m_vibrator->vibrate(kDurationMs);
}

void VibrationService::tap() {
    if (m_settings && !m_settings->vibrationEnabled())
        return;
    if (m_vibrator && m_vibrator->hasVibrator())
        m_vibrator->vibrate(kTapMs);
}

#ifdef QUILLMERE_SOUND_EFFECT
SoundEffectPlayer::SoundEffectPlayer() = default;
SoundEffectPlayer::~SoundEffectPlayer() = default;

bool SoundEffectPlayer::available() { return true; }

bool SoundEffectPlayer::hasAudioOutput() { return !QMediaDevices::defaultAudioOutput().isNull(); }

void SoundEffectPlayer::setAudioContext() {
    // A desktop has no audio focus or speakerphone to leave alone; what is left of the context
    // is the output the effect plays on.
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        throw AppError::exception(QStringLiteral("No audio output device"));
    if (!m_effect)
        m_effect = std::make_unique<QSoundEffect>();
    m_effect->setAudioDevice(output);
}

QCoro::Task<> SoundEffectPlayer::play(QUrl source) {
    if (!m_effect)
        m_effect = std::make_unique<QSoundEffect>();
    QSoundEffect *effect = m_effect.get();
    if (effect->source() != source)
        effect->setSource(source);
    while (effect->status() == QSoundEffect::Loading || effect->status() == QSoundEffect::Null) {
        if (!co_await qCoro(effect, &QSoundEffect::statusChanged, 5s))
            throw AppError::timeout(QStringLiteral("The sound did not load within 5 seconds"));
    }
    if (effect->status() == QSoundEffect::Error)
        throw AppError::exception(QStringLiteral("Cannot play ") + source.toString());
    effect->stop(); // a new award starts the sound again from its beginning
    effect->play();
    while (!effect->isPlaying()) {
        if (!co_await qCoro(effect, &QSoundEffect::playingChanged, 2s))
            throw AppError::timeout(QStringLiteral("The sound did not start within 2 seconds"));
        if (effect->status() == QSoundEffect::Error)
            throw AppError::exception(QStringLiteral("Cannot play ") + source.toString());
    }
}

#else
SoundEffectPlayer::SoundEffectPlayer() = default;
SoundEffectPlayer::~SoundEffectPlayer() = default;

bool SoundEffectPlayer::available() { return false; }

bool SoundEffectPlayer::hasAudioOutput() { return false; }

void SoundEffectPlayer::setAudioContext() {
    throw AppError::exception(QStringLiteral("This build has no sound playback"));
}

QCoro::Task<> SoundEffectPlayer::play(QUrl) {
    throw AppError::exception(QStringLiteral("This build has no sound playback"));
    co_return;
}
#endif

SoundService::SoundService(SoundPlayer *player, VibrationService *vibration, QObject *parent)
    : QObject(parent), m_player(player), m_vibration(vibration) {}

SoundService *SoundService::create(QQmlEngine *engine, QJSEngine *) {
    return qmlRootMember(engine, &AppServices::sound);
}

void SoundService::_setAudioContext() {
    try {
        m_player->setAudioContext();
        m_audioContextSet = true;
        console(QStringLiteral("Audio context set successfully."));
    } catch (const AppError &error) {
        console(QStringLiteral("Error setting audio context: ") + error.toString());
    }
}

QCoro::Task<> SoundService::playSound() {
    QPointer<SoundService> self(this);
    if (!m_audioContextSet)
        _setAudioContext();
    try {
        co_await m_player->play(kSource);
    } catch (const AppError &error) {
        console(QStringLiteral("Error playing sound: ") + error.toString());
        co_return;
    }
    if (self && m_vibration)
        m_vibration->vibrate();
}

void SoundService::play() { startDetached(playSound()); }

} // namespace quillmere
