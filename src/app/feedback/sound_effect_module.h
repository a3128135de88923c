#pragma once

// The sound effect's side in its own small library (libquillmere-sound.so, made in
// src/app/assets), loaded when a sound first plays: Qt Multimedia and the audio libraries it
// brings are then no part of the application's start. Only this header is shared between the two,
// so it holds plain C++: no QObject (the library keeps its own), no exceptions, no coroutines.

#include <QUrl>

#include <functional>

namespace quillmere {

class SoundEffectModule {
public:
    enum class Status { Null, Loading, Ready, Error };

    virtual ~SoundEffectModule() = default;
    // Whether the system offers an audio output at all.
    virtual bool hasAudioOutput() = 0;
    // Plays on the default audio output from now on; false when there is none.
    virtual bool useDefaultOutput() = 0;
    virtual QUrl source() const = 0;
    virtual void setSource(const QUrl &source) = 0;
    virtual Status status() const = 0;
    virtual bool isPlaying() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    // Called on the effect's thread each time its status or its playing state changed.
    virtual void setListeners(std::function<void()> statusChanged, std::function<void()> playingChanged) = 0;
};

// The library's one entry point, looked up by this name.
using SoundEffectModuleFactory = SoundEffectModule *(*)();
inline constexpr const char *kSoundEffectModuleFactory = "quillmere_sound_effect_module_create";

} // namespace quillmere
