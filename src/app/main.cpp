#include "app_services.h"
#include "app_setup.h"
#include "settings/app_settings.h"
#include "settings/preferences_store.h"
#include "window_setting.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    quillmere::configureApplication();

    // Settings are read before the first screen is built.
    quillmere::FilePreferencesStore preferences(quillmere::FilePreferencesStore::defaultPath());
    quillmere::AppSettings::instance().init(&preferences);

    // The stores, in their fixed order, before the first screen.
    quillmere::AppServices services(quillmere::InstallationConfig::load());
    services.createStores(quillmere::ControllerRegistry::instance());
    services.exposeToQml();

    quillmere::registerQmlSingletons();
    QQmlApplicationEngine engine;
    if (!quillmere::loadRoot(engine))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    services.attachWindow(window);
    quillmere::setWindow(window);
    return app.exec();
}
