// libquillmere-sound.so: QSoundEffect behind SoundEffectModule, loaded on the first sound.
#include "sound_effect_module.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>

namespace {

using quillmere::SoundEffectModule;

class QtSoundEffect final : public SoundEffectModule {
public:
    bool hasAudioOutput() override { return !QMediaDevices::defaultAudioOutput().isNull(); }

    // Asks for the default device at the time of the call, so a later call picks up a changed
    // default. With no output it returns false and leaves the effect on its previous device.
    bool useDefaultOutput() override {
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull())
            return false;
        m_effect.setAudioDevice(output);
        return true;
    }

    QUrl source() const override { return m_effect.source(); }
    void setSource(const QUrl &source) override { m_effect.setSource(source); }

    Status status() const override {
        switch (m_effect.status()) {
        case QSoundEffect::Null: return Status::Null;
        case QSoundEffect::Loading: return Status::Loading;
        case QSoundEffect::Ready: return Status::Ready;
        case QSoundEffect::Error: return Status::Error;
        }
        // Reached only for a value outside the four cases, which then counts as an error.
        return Status::Error;
    }

    bool isPlaying() const override { return m_effect.isPlaying(); }
    void play() override { m_effect.play(); }
    void stop() override { m_effect.stop(); }

    void setListeners(std::function<void()> statusChanged, std::function<void()> playingChanged) override {
        // The null arguments are wildcards that drop the connections made from the effect's
        // signals; without this, a second call would leave the old listeners running beside the
        // new ones.
        QObject::disconnect(&m_effect, nullptr, nullptr, nullptr);
        // The effect is also the context object, so the listeners go away with it.
        QObject::connect(&m_effect, &QSoundEffect::statusChanged, &m_effect, std::move(statusChanged));
        QObject::connect(&m_effect, &QSoundEffect::playingChanged, &m_effect, std::move(playingChanged));
    }

private:
    QSoundEffect m_effect;
};

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by name. Nothing here keeps
// the new object; it belongs to the caller.
extern "C" Q_DECL_EXPORT SoundEffectModule *quillmere_sound_effect_module_create() { return new QtSoundEffect; }
