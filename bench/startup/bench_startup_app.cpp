// Quillmere's start as a returning user: a saved session and a cached account of N tasks.
//   bench_startup_app --prepare [N]   writes the cache of N tasks (default 1,000), untimed
//   bench_startup_app [N]             starts; prints the wall-clock time (ns since the epoch) of
//                                     the first frame that shows the cached list, its peak
//                                     resident size, and quits
//   bench_startup_app --tour [N]      as above, then opens the home screen's other tabs and every
//                                     screen the navigator pushes once, each time coming back
//                                     home, and prints the resident size then (untimed)
// Each start also writes the wall-clock time of its steps to stderr ("step <name> <ns>"), for
// the profile in bench/startup/README.md; run.sh ignores them.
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
#include "support/screens.h"
#include "window_setting.h"
#include "rss.h"

#include <QElapsedTimer>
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

namespace {

qint64 wallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void step(const char *name) { std::fprintf(stderr, "step %s %lld\n", name, (long long)wallNs()); }

// Long enough for a push or pop transition and the frames after it.
void settle(int ms = 700) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What a user does who looks at everything once: the home screen's tabs, then every screen the
// navigator opens from there, each time back home. The login and registration screens belong to
// a start without a session and the root and home screen are where the tour starts.
void visitEveryScreen(AppServices &services, QQuickWindow *window) {
    QObject *tabs = window->findChild<QObject *>(QStringLiteral("tabBar"));
    for (int tab : {1, 2, 0}) {
        if (tabs)
            tabs->setProperty("currentIndex", tab);
        settle();
    }
    const auto first = services.todos()->todos().at(0);
    const QVariantMap withTask{{QStringLiteral("todoId"), first && first->id ? QVariant(*first->id) : QVariant()}};
    const QStringList skipped{Screens::MyApp, Screens::HomeView, Screens::LoginView, Screens::RegisterView};
    for (const QString &screen : Screens::all()) {
        if (skipped.contains(screen))
            continue;
        const bool needsTask = screen == Screens::FocusView || screen == Screens::TodoDetailPage;
        services.navigator()->push(screen, needsTask ? withTask : QVariantMap());
        settle();
        services.navigator()->back();
        settle();
    }
    // The app gives back a closed screen's memory a while after it closed.
    settle(3000);
    std::printf("toured_kb %ld\n", rss::statusKb("VmRSS"));
    std::printf("toured_peak_kb %ld\n", rss::statusKb("VmHWM"));
    std::fflush(stdout);
    rss::saveSmaps();
}

} // namespace

int main(int argc, char **argv) {
    const bool prepare = argc > 1 && std::strcmp(argv[1], "--prepare") == 0;
    const bool tour = argc > 1 && std::strcmp(argv[1], "--tour") == 0;
    const int countArg = prepare || tour ? 2 : 1;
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

    step("main");
    QGuiApplication app(argc, argv);
    configureApplication();
    step("application");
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
    step("services");
    if (!loadRoot(engine))
        return 1;
    step("root_loaded");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    services.attachWindow(window);
    step("home_built");

    // The frame that counts is the first one whose scene was synchronised after the list arrived
    // (the render thread may swap an older frame after the model changed).
    TodoController *todos = services.todos();
    std::atomic<bool> listed = false;
    std::atomic<bool> drawnListed = false;
    bool timed = false;
    QObject::connect(todos->todosModel(), &RecordListModelBase::changed, &app, [&] {
        listed = todos->todos().size() == tasks;
        if (listed)
            step("list_applied");
    });
    QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [&] {
        if (listed)
            drawnListed = true;
    }, Qt::DirectConnection);
    // On the render thread, when it happens: the GUI thread may be busy then.
    std::atomic<bool> firstStamped = false;
    std::atomic<bool> listedStamped = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!firstStamped.exchange(true))
            step("first_frame");
        if (drawnListed && !listedStamped.exchange(true))
            step("listed_frame");
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (!drawnListed || timed)
            return;
        timed = true;
        std::printf("%lld\n", (long long)wallNs());
        std::fflush(stdout);
        rss::printPeak();
        if (tour)
            QMetaObject::invokeMethod(&app, [&] { visitEveryScreen(services, window); app.quit(); }, Qt::QueuedConnection);
        else
            app.quit();
    });
    setWindow(window);
    return app.exec();
}
