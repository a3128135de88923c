#include "app_services.h"
#include "app_setup.h"
#include "desktop_seams.h"
#include "window_setting.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

int main(int argc, char *argv[]) {
    using namespace quillmere;
    // The one argument the application knows; it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("quillmere " QUILLMERE_VERSION "\n", stdout);
            return 0;
        }
    }
    QGuiApplication app(argc, argv);
    configureApplication();

    // Settings are read before the first screen is built.
    DesktopSeams desktop;
    AppServices services(desktop.seams());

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
    const int exitCode = app.exec();
    // A delete still waiting for "撤销" is sent now; what the server has not answered within
    // the limit stays there and shows again next start.
    services.undo()->settle(UndoCenter::kQuitLimitMs);
    return exitCode;
}
