// Catching up after working offline, with the window up: the application's own home screen
// (set up as at start-up) shows the list while N queued changes (a quarter each: new tasks, edits,
// awards, focus choices) are sent to a real quillmere-server on loopback that has just come back.
// Printed: the time from the server's return to an empty queue and the first fetch after it, the
// window's frame work (sync + render + swap per frame, with a frame asked for every 16 ms as an
// animation would) and how late that 16 ms timer ran on the GUI thread meanwhile.
//
//   xvfb-run -a -s '-screen 0 1280x1024x24' build/<dir>/bench/outbox/bench_outbox_window [changes]
#include "app_services.h"
#include "app_setup.h"
#include "controllers/auth_controller.h"
#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "feedback/sound_service.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/random_source.h"
#include "sync/outbox.h"
#include "sync/sync_status.h"
#include "window_setting.h"

#include "catch_up.h"
#include "frame_meter.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using bench::FrameMeter;
using bench::await;
using bench::awaitVoid;
using bench::startServer;

namespace {

class NoSoundPlayer final : public SoundPlayer {
public:
    void setAudioContext() override {}
    QCoro::Task<> play(QUrl) override { co_return; }
};

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(4, std::atoi(argv[1])) : 1000;
    setConsoleSink([](const QString &) {});

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("bench.sqlite"));
    QProcess server;
    server.setStandardErrorFile(dir.filePath(QStringLiteral("stderr")));
    const int port = startServer(server, database, 0);
    if (port == 0) {
        std::fprintf(stderr, "quillmere-server did not start\n");
        return 1;
    }

    QNetworkAccessManager network;
    InMemoryPreferencesStore cache, preferences;
    FileCacheStore userData(dir.filePath(QStringLiteral("data")));
    InMemoryCredentialStore credentials;
    NoSoundPlayer sound;
    configureApplication();
    AppServices::registerQmlTypes();
    AppSeams seams;
    seams.installation.setServerBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    seams.network = &network;
    seams.clock = &Clock::system();
    seams.random = &RandomSource::system();
    seams.cache = &cache;
    seams.credentials = &credentials;
    seams.preferences = &preferences;
    seams.userData = &userData;
    seams.sound = &sound;
    AppServices services(seams);
    if (!await(services.auth()->registerUser(QStringLiteral("bench"), QStringLiteral("pw-bench"))) ||
        !await(services.auth()->login(QStringLiteral("bench"), QStringLiteral("pw-bench")))) {
        std::fprintf(stderr, "could not log in\n");
        return 1;
    }
    QQmlApplicationEngine engine;
    services.attachEngine(engine);
    if (!loadRoot(engine))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    services.attachWindow(window);
    setWindow(window); // sized, centred and shown, as at start-up
    TodoController *todos = services.todos();
    awaitVoid(todos->fetchAllTodos());
    settle(1500); // the home screen is up and has settled

    ::kill(pid_t(server.processId()), SIGTERM);
    server.waitForFinished(15000);

    QElapsedTimer queueing;
    queueing.start();
    bench::queueChanges(*todos, *services.rewards(), count);
    const double queuedMs = queueing.nsecsElapsed() / 1e6;
    SyncStatus &sync = *services.sync();
    if (sync.pendingCount() != count) {
        std::fprintf(stderr, "queued %d of %d\n", sync.pendingCount(), count);
        return 1;
    }
    settle(1000);

    QProcess again;
    again.setStandardErrorFile(dir.filePath(QStringLiteral("stderr2")));
    if (startServer(again, database, port) != port) {
        std::fprintf(stderr, "quillmere-server did not come back on its port\n");
        return 1;
    }
    FrameMeter meter(window);
    std::vector<double> late;
    QElapsedTimer tick;
    QTimer slot;
    slot.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slot, &QTimer::timeout, [&] {
        late.push_back(std::max(0.0, tick.nsecsElapsed() / 1e6 - bench::kSlotMs));
        tick.restart();
        window->update(); // a frame asked for, as a running animation would
    });
    QElapsedTimer replay;
    replay.start();
    tick.start();
    slot.start(int(bench::kSlotMs));
    meter.start();
    services.outbox()->retryNow();
    {
        QEventLoop loop;
        QObject::connect(&sync, &SyncStatus::allSent, &loop, &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double sentMs = replay.nsecsElapsed() / 1e6;
    // The fetch that follows the last change (the list redrawn from the server's answer).
    settle(1000);
    meter.stop();
    slot.stop();

    std::printf("outbox with the home screen: %d changes, %lld tasks listed\n", count,
                (long long)todos->todos().size());
    std::printf("  queued while offline: %.0f ms (%.2f ms per change)\n", queuedMs, queuedMs / count);
    std::printf("  sent after the server came back: %.0f ms (%.2f ms per change), %d left\n", sentMs,
                sentMs / count, sync.pendingCount());
    meter.print();
    bench::printRow("GUI loop, 16 ms timer late", late);
    ::kill(pid_t(again.processId()), SIGTERM);
    again.waitForFinished(15000);
    engine.clearComponentCache();
    return sync.pendingCount() == 0 ? 0 : 1;
}
