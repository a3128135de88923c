#include "sound_service.h"

#include "app_services.h"

#include "controllers/services.h"
#include "settings/app_settings.h"
#include "support/app_error.h"
#include "support/console.h"

#include <QCoroSignal>
#include <QQmlEngine>

// Qt Multimedia comes with the assets (src/app/assets/CMakeLists.txt), in a library of its own;
// without it every sound fails with a console line.
#include "sound_effect_module.h"

#ifdef QUILLMERE_SOUND_EFFECT
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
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
namespace {

// The first of `dirs` that holds a sound library that loads gives its factory.
SoundEffectModuleFactory loadSoundModule(const QStringList &dirs) {
    for (const QString &dir : dirs) {
        const QString file = dir + QStringLiteral("/libquillmere-sound.so");
        if (!QFileInfo::exists(file))
            continue;
        QLibrary library(file); // never unloaded: the effect lives until the program ends
        if (auto make = reinterpret_cast<SoundEffectModuleFactory>(library.resolve(kSoundEffectModuleFactory)))
            return make;
        console(QStringLiteral("Cannot load the sound library: ") + library.errorString());
    }
    return nullptr;
}

// The program's library, looked up once: next to the program (the build tree), where the package
// installs it, then in the build tree's library folder, but only for a program inside the build
// tree (tests and benchmarks run from other folders of it). An installed program never looks
// there: that folder may be gone, and anyone could then put a library in its place.
SoundEffectModuleFactory soundModuleFactory() {
    static const SoundEffectModuleFactory factory = [] {
        const QString appDir = QDir::cleanPath(QCoreApplication::applicationDirPath());
        QStringList dirs{appDir, appDir + QStringLiteral("/" QUILLMERE_SOUND_MODULE_RELATIVE_DIR)};
        const QString buildDir = QDir::cleanPath(QStringLiteral(QUILLMERE_BUILD_DIR));
        if (appDir == buildDir || appDir.startsWith(buildDir + QLatin1Char('/')))
            dirs.append(QStringLiteral(QUILLMERE_SOUND_MODULE_BUILD_DIR));
        return loadSoundModule(dirs);
    }();
    return factory;
}

} // namespace

SoundEffectPlayer::SoundEffectPlayer() = default;
SoundEffectPlayer::SoundEffectPlayer(QStringList moduleDirs) : m_moduleDirs(std::move(moduleDirs)) {}
SoundEffectPlayer::~SoundEffectPlayer() = default;

bool SoundEffectPlayer::available() { return soundModuleFactory() != nullptr; }

bool SoundEffectPlayer::hasAudioOutput() {
    const SoundEffectModuleFactory make = soundModuleFactory();
    return make && std::unique_ptr<SoundEffectModule>(make())->hasAudioOutput();
}

SoundEffectModule &SoundEffectPlayer::effect() {
    if (!m_effect) {
        const SoundEffectModuleFactory make = m_moduleDirs ? loadSoundModule(*m_moduleDirs) : soundModuleFactory();
        if (!make)
            throw AppError::exception(QStringLiteral("The sound library libquillmere-sound.so is missing"));
        m_effect.reset(make());
        SoundEffectEvents *events = &m_events;
        m_effect->setListeners([events] { emit events->statusChanged(); },
                               [events] { emit events->playingChanged(); });
    }
    return *m_effect;
}

void SoundEffectPlayer::setAudioContext() {
    // A desktop has no audio focus or speakerphone to leave alone; what is left of the context
    // is the output the effect plays on.
    if (!effect().useDefaultOutput())
        throw AppError::exception(QStringLiteral("No audio output device"));
}

QCoro::Task<> SoundEffectPlayer::play(QUrl source) {
    using Status = SoundEffectModule::Status;
    SoundEffectModule &sound = effect();
    SoundEffectEvents *events = &m_events;
    if (sound.source() != source)
        sound.setSource(source);
    while (sound.status() == Status::Loading || sound.status() == Status::Null) {
        if (!co_await qCoro(events, &SoundEffectEvents::statusChanged, 5s))
            throw AppError::timeout(QStringLiteral("The sound did not load within 5 seconds"));
    }
    if (sound.status() == Status::Error)
        throw AppError::exception(QStringLiteral("Cannot play ") + source.toString());
    sound.stop(); // a new award starts the sound again from its beginning
    sound.play();
    while (!sound.isPlaying()) {
        if (!co_await qCoro(events, &SoundEffectEvents::playingChanged, 2s))
            throw AppError::timeout(QStringLiteral("The sound did not start within 2 seconds"));
        if (sound.status() == Status::Error)
            throw AppError::exception(QStringLiteral("Cannot play ") + source.toString());
    }
}

#else
SoundEffectPlayer::SoundEffectPlayer() = default;
SoundEffectPlayer::SoundEffectPlayer(QStringList moduleDirs) : m_moduleDirs(std::move(moduleDirs)) {}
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
