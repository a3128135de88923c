// quillmere-server: see --help and docs/server.md.
#include "api.h"
#include "credentials.h"
#include "server_options.h"
#include "storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include <pthread.h>
#include <sys/socket.h>

using namespace quillmere::server;

int main(int argc, char **argv) {
    // Signals are taken by one thread with sigwait; every other thread, including httplib's
    // workers created later, inherits this mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmere-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));

    const ParsedOptions parsed = parseServerOptions(QCoreApplication::arguments());
    if (!parsed.options) {
        std::fputs(parsed.output.toLocal8Bit().constData(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    const ServerOptions &options = *parsed.options;

    if (!passwords::initialise()) {
        std::fputs("cannot initialise libsodium\n", stderr);
        return 1;
    }

    std::unique_ptr<Storage> storage;
    try {
        if (options.database.startsWith(QLatin1StringView("sqlite:"))) {
            const QString path = options.database.mid(7);
            if (!path.startsWith(QLatin1StringView("//")))
                QDir().mkpath(QFileInfo(path).absolutePath());
        }
        storage = openStorage(options.database, options.sqliteFullSync);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot open the database: %s\n", e.what());
        return 1;
    }

    Api::Settings settings;
    settings.tokenLifetimeMs = options.tokenLifetimeSecs * 1000;
    settings.loginMaxFailures = options.loginMaxFailures;
    settings.loginWindowMs = options.loginWindowSecs * 1000;
    Api api(*storage, settings);

    httplib::Server server;
    // Without TCP_NODELAY every answer waits for the client's delayed ACK; keep-alive
    // connections are kept for as long as clients want them.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1'000'000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    const int threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    api.install(server);
    // The library listens with a backlog of 5, which drops bursts of new connections; remember
    // the socket so the backlog can be raised once it listens (Linux allows listen() again).
    int listenSocket = -1;
    server.set_socket_options([&listenSocket](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listenSocket = sock;
    });

    const std::string host = options.host.toStdString();
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(host);
        if (port <= 0) {
            std::fprintf(stderr, "cannot listen on %s\n", host.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(host, port)) {
        std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }

    if (listenSocket >= 0)
        ::listen(listenSocket, SOMAXCONN);

    std::thread signalWaiter([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });

    const bool ipv6 = host.find(':') != std::string::npos;
    std::printf("listening on http://%s%s%s:%d\n", ipv6 ? "[" : "", host.c_str(), ipv6 ? "]" : "", port);
    std::fflush(stdout);

    const bool ok = server.listen_after_bind();
    if (!ok && server.is_running())
        std::fputs("the server stopped unexpectedly\n", stderr);

    // listen_after_bind also returns when the socket fails; make sure the waiter can finish.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    storage.reset();
    std::fputs("stopped\n", stderr);
    return 0;
}
