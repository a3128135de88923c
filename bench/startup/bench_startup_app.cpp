// Quillmere's start as a returning user: a saved session and a cached account of N tasks.
//   bench_startup_app --prepare [N]   writes the cache of N tasks (default 1,000), untimed
//   bench_startup_app [N]             starts; prints the wall-clock time (ns since the epoch) of
//                                     the first frame that shows the cached list, and quits
// Run it through bench/startup/run.sh, which also runs the floor.
#include "app_services.h"
#include "app_setup.h"
#include "desktop_seams.h"
#include "bundle_generator.h"
#include "controllers/auth_controller.h"
#include "controllers/todo_controller.h"
#include "settings/app_settings.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/random_source.h"
#include "window_setting.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;

int main(int argc, char **argv) {
    const bool prepare = argc > 1 && std::strcmp(argv[1], "--prepare") == 0;
    const int countArg = prepare ? 2 : 1;
    const int tasks = argc > countArg ? std::atoi(argv[countArg]) : 1000;
    if (prepare) {
        // The cache a returning user has (HOME points at a scratch folder).
        QCoreApplication core(argc, argv);
        MyDataResponse bundle = bench::generate(tasks);
        for (Todo &t : bundle.items)
            t.completeTime.reset(); // all open, so all of them are rows
        FileCacheStore(FileCacheStore::defaultDirectory())
            .setString(TodoController::kCacheKey,
                       TodoController::encodeCache(AuthController::sessionKeyFor(QStringLiteral("bench")), bundle.toJson()));
        return 0;
    }

    QGuiApplication app(argc, argv);
    configureApplication();
    InMemoryCredentialStore credentials;
    credentials.values.insert(QStringLiteral("token"), QStringLiteral("bench"));

    // The desktop's seams, but the saved session and the settings of the bench's own.
    InMemoryPreferencesStore preferences;
    DesktopSeams desktop;
    AppSeams seams = desktop.seams();
    seams.credentials = &credentials;
    seams.preferences = &preferences;
    seams.userData = nullptr; // never the user's outbox
    // A server that takes the request and never answers: the fetch stays pending, as it does for
    // the time a real server takes, so what is timed is the cached list alone (a refused connection
    // would fail at once and apply the cache a second time within the timed frames).
    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost))
        return 1;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            socket->setParent(&silent);
    });
    seams.installation.setServerBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    AppServices services(seams);
    AppServices::registerQmlTypes();
    QQmlApplicationEngine engine;
    services.attachEngine(engine);
    if (!loadRoot(engine))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    services.attachWindow(window);

    // The frame that counts is the first one whose scene was synchronised after the list arrived
    // (the render thread may swap an older frame after the model changed).
    TodoController *todos = services.todos();
    std::atomic<bool> listed = false;
    std::atomic<bool> drawnListed = false;
    QObject::connect(todos->todosModel(), &RecordListModelBase::changed, &app, [&] {
        listed = todos->todos().size() == tasks;
    });
    QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [&] {
        if (listed)
            drawnListed = true;
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (!drawnListed)
            return;
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("%lld\n", (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        std::fflush(stdout);
        app.quit();
    });
    setWindow(window);
    return app.exec();
}
