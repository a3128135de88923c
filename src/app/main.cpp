#include "app_services.h"
#include "app_setup.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/random_source.h"
#include "window_setting.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

int main(int argc, char *argv[]) {
    using namespace quillmere;
    QGuiApplication app(argc, argv);
    configureApplication();

    // The desktop's side of every seam; settings are read before the first screen is built.
    QNetworkAccessManager network;
    FilePreferencesStore preferences(FilePreferencesStore::defaultPath());
    FileCacheStore cache(FileCacheStore::defaultDirectory());
    KeychainCredentialStore keychain;
    SoundEffectPlayer sound;
    AppSeams seams;
    seams.installation = InstallationConfig::load();
    seams.network = &network;
    seams.clock = &Clock::system();
    seams.random = &RandomSource::system();
    seams.cache = &cache;
    seams.credentials = &keychain;
    seams.preferences = &preferences;
    seams.sound = &sound;
    AppServices services(seams);

    AppServices::registerQmlTypes();
    QQmlApplicationEngine engine;
    services.attachEngine(engine);
    if (!loadRoot(engine))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    services.attachWindow(window);
    setWindow(window);
    return app.exec();
}
