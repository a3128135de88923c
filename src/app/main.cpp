#include "app_services.h"
#include "app_setup.h"
#include "command_line.h"
#include "desktop_seams.h"
#include "window_setting.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

int main(int argc, char *argv[]) {
    using namespace quillmere;
    {
        // Read before the GUI starts, so that --help and --version need no display. The copy of
        // argv keeps Qt's options (which QCoreApplication may take out) for QGuiApplication.
        int probeArgc = argc;
        std::vector<char *> probeArgv(argv, argv + argc + 1);
        const QCoreApplication probe(probeArgc, probeArgv.data());
        const CommandLine command = parseCommandLine(QCoreApplication::arguments());
        if (command.exit) {
            std::fputs(command.output.toLocal8Bit().constData(), command.exitCode == 0 ? stdout : stderr);
            return command.exitCode;
        }
    }
    QGuiApplication app(argc, argv);
    configureApplication();
    // Desktops match the window to its installed entry, and so to its name and icon, by the
    // entry's name; the icon itself is for X11 window managers that do not look the entry up.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILLMERE_APP_ID));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(QUILLMERE_APP_ID)));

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
