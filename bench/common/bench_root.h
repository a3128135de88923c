#pragma once
// The application root over in-memory seams, with a QML engine attached, for benchmarks that
// load one screen into a host window.

#include "app_services.h"
#include "app_setup.h"
#include "feedback/sound_service.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/random_source.h"

#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace quillmere::bench {

class NoSoundPlayer final : public SoundPlayer {
public:
    void setAudioContext() override {}
    QCoro::Task<> play(QUrl) override { co_return; }
};

struct BenchRoot {
    QNetworkAccessManager network;
    InMemoryPreferencesStore cache, preferences;
    InMemoryCredentialStore credentials;
    NoSoundPlayer sound;
    std::unique_ptr<AppServices> services;
    QQmlApplicationEngine engine;

    // Call with a QGuiApplication running; `random` defaults to the system's source.
    explicit BenchRoot(RandomSource *random = nullptr) {
        configureApplication();
        AppSeams seams;
        seams.network = &network;
        seams.clock = &Clock::system();
        seams.random = random ? random : &RandomSource::system();
        seams.cache = &cache;
        seams.credentials = &credentials;
        seams.preferences = &preferences;
        seams.sound = &sound;
        services = std::make_unique<AppServices>(seams);
        AppServices::registerQmlTypes();
        services->attachEngine(engine);
    }

    // Loads a 500 × 900 window of the module with the page colour around `body` (its items,
    // properties and functions) as qrc:/Quillmere/<name>.qml, and returns it. The window's
    // findNamed(objectName) finds an item anywhere in it.
    QQuickWindow *loadHost(const char *name, const char *body) {
        const QByteArray qml = QByteArray("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n\n"
                                          "ApplicationWindow {\n"
                                          "    width: 500\n"
                                          "    height: 900\n"
                                          "    visible: true\n"
                                          "    color: Theme.pageBackground\n"
                                          "    function findNamed(name) {\n"
                                          "        for (let stack = [contentItem]; stack.length > 0;) {\n"
                                          "            const item = stack.pop()\n"
                                          "            if (item.objectName === name)\n"
                                          "                return item\n"
                                          "            for (let i = 0; i < item.children.length; ++i)\n"
                                          "                stack.push(item.children[i])\n"
                                          "        }\n"
                                          "        return null\n"
                                          "    }\n") +
                               body + "}\n";
        // As the application loads its root: files in the module's sub-folders then find its types.
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(qml, QUrl(QStringLiteral("qrc:/Quillmere/") + QLatin1String(name) + QStringLiteral(".qml")));
        return qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    }
};

} // namespace quillmere::bench
