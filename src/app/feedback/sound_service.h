#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;
namespace quillmere {

class AppSettings;
class SoundEffectModule;

// The device's vibration motor, where there is one.
class Vibrator {
public:
    virtual ~Vibrator() = default;
    virtual bool hasVibrator() = 0;
    virtual void vibrate(int durationMs) = 0;
};

// Desktops have no vibration motor.
class NoVibrator final : public Vibrator {
public:
    bool hasVibrator() override { return false; }
    void vibrate(int) override {}
};

// One vibration of 500 ms per award, when the setting allows it and the device can.
class VibrationService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr int kDurationMs = 500;
    static constexpr int kTapMs = 20;

    VibrationService(AppSettings *settings, Vibrator *vibrator, QObject *parent = nullptr);
    static VibrationService *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void vibrate();
    // A light haptic tap for a button press, under the same setting.
    Q_INVOKABLE void tap();

private:
    AppSettings *m_settings;
    Vibrator *m_vibrator;
};

// Plays one sound asset. Errors are AppError.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Reward sounds are short notification effects: they must not take the audio focus, turn
    // on a speakerphone or keep the device awake.
    virtual void setAudioContext() = 0;
    // Starts playing `source` from its beginning; resumes once playing has started.
    virtual QCoro::Task<> play(QUrl source) = 0;
};

// What the sound effect tells the coroutine waiting on it (the effect itself lives in the sound
// library, see sound_effect_module.h).
class SoundEffectEvents : public QObject {
    Q_OBJECT
signals:
    void statusChanged();
    void playingChanged();
};

// QSoundEffect on the default audio output. Qt Multimedia sits in libquillmere-sound.so, loaded
// when the first sound plays, so that its libraries cost nothing at start-up.
class SoundEffectPlayer final : public SoundPlayer {
public:
    SoundEffectPlayer();
    // Looks for the library in `moduleDirs` only, instead of the program's places.
    explicit SoundEffectPlayer(QStringList moduleDirs);
    ~SoundEffectPlayer() override;
    // False when the application was built without Qt Multimedia or its sound library is missing.
    static bool available();
    // Whether the system offers an audio output at all.
    static bool hasAudioOutput();
    void setAudioContext() override;
    QCoro::Task<> play(QUrl source) override;

private:
    SoundEffectModule &effect();

    std::optional<QStringList> m_moduleDirs;
    SoundEffectEvents m_events;
    std::unique_ptr<SoundEffectModule> m_effect; // made on first use
};

// The reward sound, then a vibration.
class SoundService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static inline const QUrl kSource{QStringLiteral("qrc:/assets/audio.wav")};

    SoundService(SoundPlayer *player, VibrationService *vibration, QObject *parent = nullptr);
    static SoundService *create(QQmlEngine *, QJSEngine *);

    // Sets the audio context once per process (again after a failure), plays "audio.wav", and
    // once it plays starts a vibration. Failures are console lines only.
    QCoro::Task<> playSound();
    Q_INVOKABLE void play();

    bool audioContextSet() const { return m_audioContextSet; }

private:
    void _setAudioContext();

    SoundPlayer *m_player;
    VibrationService *m_vibration;
    bool m_audioContextSet = false;
};

} // namespace quillmere
