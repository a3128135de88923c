// Catching up after working offline. The stores, with the outbox on a real file, queue N changes
// (a quarter each: new tasks, edits, awards, focus choices) while quillmere-server is stopped;
// the server then comes back on its address and the outbox sends them one at a time.
// Printed: the time to queue them (each is on disk before it shows), the time from the server's
// return to an empty queue, and how late a 16 ms timer ran on the event loop meanwhile. That loop
// is the GUI thread, where the window's frames are prepared; with no window here, the lateness of
// a frame-rate timer stands for the frame work the outbox adds (p95 at most 16.7 ms: no frame
// missed for it).
//
//   bench_outbox [changes]
#include "controllers/auth_controller.h"
#include "controllers/reward_controller.h"
#include "controllers/stores.h"
#include "controllers/todo_controller.h"
#include "protocol/task_server_client.h"
#include "settings/app_settings.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/frame_scheduler.h"
#include "support/notice_center.h"
#include "support/random_source.h"
#include "sync/outbox.h"
#include "sync/sync_status.h"

#include "catch_up.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

using namespace quillmere;
using bench::await;
using bench::awaitVoid;
using bench::startServer;

namespace {

constexpr double kSlotMs = 1000.0 / 60.0;

void printRow(const char *label, std::vector<double> values) {
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values.at(std::min(size_t(q * values.size()), values.size() - 1)); };
    std::printf("  %-26s median %6.2f  p95 %6.2f  worst %6.2f ms  (%zu ticks)\n", label, at(0.5), at(0.95),
                values.back(), values.size());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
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
    InMemoryPreferencesStore cache;
    FileCacheStore userData(dir.filePath(QStringLiteral("data")));
    InMemoryCredentialStore credentials;
    NoticeCenter notices;
    SyncStatus sync;
    AppSettings settings;
    settings.init(nullptr);
    Mt19937Random random(7);
    AuthController *auth = nullptr;
    TaskServerClient client(&network, QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)),
                            [&auth] { return auth ? auth->token() : QString(); });
    Services services;
    services.server = &client;
    services.notices = &notices;
    services.cache = &cache;
    services.credentials = &credentials;
    services.clock = &Clock::system();
    services.random = &random;
    services.frames = &FrameScheduler::eventLoop();
    services.settings = &settings;
    services.sync = &sync;
    services.userData = &userData;
    QObject owner;
    const Stores stores = Stores::create(services, &owner);
    auth = stores.auth;
    if (!await(auth->registerUser(QStringLiteral("bench"), QStringLiteral("pw-bench"))) ||
        !await(auth->login(QStringLiteral("bench"), QStringLiteral("pw-bench")))) {
        std::fprintf(stderr, "no account\n");
        return 1;
    }
    awaitVoid(stores.todos->fetchAllTodos());

    ::kill(pid_t(server.processId()), SIGTERM);
    server.waitForFinished(15000);

    QElapsedTimer queueing;
    queueing.start();
    bench::queueChanges(*stores.todos, *stores.rewards, count);
    const double queuedMs = queueing.nsecsElapsed() / 1e6;
    if (sync.pendingCount() != count) {
        std::fprintf(stderr, "queued %d of %d\n", sync.pendingCount(), count);
        return 1;
    }

    QProcess again;
    again.setStandardErrorFile(dir.filePath(QStringLiteral("stderr2")));
    if (startServer(again, database, port) != port) {
        std::fprintf(stderr, "quillmere-server did not come back on its port\n");
        return 1;
    }
    std::vector<double> late;
    QElapsedTimer tick;
    QTimer slot;
    slot.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slot, &QTimer::timeout, [&] {
        late.push_back(std::max(0.0, tick.nsecsElapsed() / 1e6 - kSlotMs));
        tick.restart();
    });
    QElapsedTimer replay;
    replay.start();
    tick.start();
    slot.start(int(kSlotMs));
    stores.outbox->retryNow();
    QEventLoop loop;
    QObject::connect(&sync, &SyncStatus::allSent, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    const double replayMs = replay.nsecsElapsed() / 1e6;
    slot.stop();

    std::printf("outbox: %d changes\n", count);
    std::printf("  queued while offline: %.0f ms (%.2f ms per change, on disk before it shows)\n", queuedMs,
                queuedMs / count);
    std::printf("  sent after the server came back: %.0f ms (%.2f ms per change), %d left\n", replayMs,
                replayMs / count, sync.pendingCount());
    printRow("GUI loop, 16 ms timer late", late);
    ::kill(pid_t(again.processId()), SIGTERM);
    again.waitForFinished(15000);
    return sync.pendingCount() == 0 ? 0 : 1;
}
