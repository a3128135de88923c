#pragma once
// The reward screens' view models (the lottery, the inventory, the pool editor) with the real
// stores against a scripted task server, a vibrator that counts its taps and a fixed draw. Only
// tests that link the QML module include this.

#include "app_rig.h"
#include "scripted_server.h"

#include <memory>

namespace quillmere::test {

class CountingVibrator final : public Vibrator {
public:
    QList<int> taps;
    bool hasVibrator() override { return true; }
    void vibrate(int durationMs) override { taps << durationMs; }
};

struct RewardScreensFixture {
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<AppRig> rig;
    CountingVibrator vibrator;
    std::unique_ptr<VibrationService> vibration;
    Mt19937Random drawRandom{42};

    // Before each test: a new server, a new application over it, and the draw from its start.
    void setUp() {
        server = std::make_unique<ScriptedServer>();
        rig = std::make_unique<AppRig>();
        rig->build(server->url());
        vibration = std::make_unique<VibrationService>(rig->app->settings(), &vibrator);
        vibrator.taps.clear();
        drawRandom = Mt19937Random(42);
    }
    void tearDown() {
        vibration.reset();
        rig.reset();
        server.reset();
    }

    ScreenServices services() {
        ScreenServices s = rig->app->screens();
        s.random = &drawRandom;
        s.vibration = vibration.get();
        return s;
    }
    QList<ScriptedServer::Request> requests(const QByteArray &method) const {
        QList<ScriptedServer::Request> out;
        for (const auto &r : server->requests())
            if (r.method == method)
                out << r;
        return out;
    }
};

} // namespace quillmere::test
