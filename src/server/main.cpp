// quillmere-server: see --help and docs/server.md.
#include "api.h"
#include "credentials.h"
#include "handed_socket.h"
#include "server_options.h"
#include "storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

using namespace quillmere::server;

int main(int argc, char **argv) {
    // Signals are taken by this thread with sigwait; every other thread, including the HTTP
    // layer's created later, inherits this mask.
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

    // Taken before any thread starts: the environment is changed.
    const HandedSocket handed = takeHandedSocket();
    if (!handed.error.empty()) {
        std::fprintf(stderr, "%s\n", handed.error.c_str());
        return 1;
    }

    if (!passwords::initialise()) {
        std::fputs("cannot initialise libsodium\n", stderr);
        return 1;
    }

    // Large buffers (bodies, rendered bundles) get their own mappings, returned to the system
    // when freed, instead of staying in malloc's heap after a burst.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // Each connection is a descriptor: allow as many as the system lets this process have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    std::unique_ptr<Storage> storage;
    try {
        if (options.database.startsWith(QLatin1StringView("sqlite:"))) {
            const QString path = options.database.mid(7);
            if (!path.startsWith(QLatin1StringView("//")))
                QDir().mkpath(QFileInfo(path).absolutePath());
        }
        storage = openStorage(options.database, options.sqliteFullSync, options.dbConnections);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot open the database: %s\n", e.what());
        return 1;
    }

    Api::Settings settings;
    settings.tokenLifetimeMs = options.tokenLifetimeSecs * 1000;
    settings.loginMaxFailures = options.loginMaxFailures;
    settings.loginMaxFailuresPerAddress = options.loginMaxFailuresPerAddress;
    settings.loginWindowMs = options.loginWindowSecs * 1000;
    settings.registerMaxPerAddress = options.registerMaxPerAddress;
    settings.registerWindowMs = options.registerWindowSecs * 1000;
    settings.bundleCacheBytes = options.bundleCacheBytes;
    settings.publishedVersion = options.publishedVersion.toStdString();
    Api api(*storage, settings);

    HttpServer::Limits limits;
    limits.maxConnections = unsigned(options.maxConnections);
    limits.maxConnectionsPerAddress = unsigned(options.maxConnectionsPerAddress);
    limits.headTimeoutSecs = int(options.headTimeoutSecs);
    limits.bodyTimeoutSecs = int(options.bodyTimeoutSecs);
    limits.idleTimeoutSecs = int(options.idleTimeoutSecs);
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.maxHeldAnswerBytes = size_t(options.unsentAnswerBytes);
    limits.workerThreads = options.threads;
    // Argon2id takes 64 MiB and most of a core per hash: one thread per core, apart from the rest.
    limits.passwordThreads = std::max(1, QThread::idealThreadCount());
    limits.ioThreads = std::clamp(QThread::idealThreadCount(), 1, 4);
    for (const QString &proxy : options.trustedProxies)
        limits.trustedProxies.push_back(proxy.toStdString());

    HttpServer server(
        limits, [&api](const HttpRequest &request) { return api.handle(request); },
        [&api](HttpRequest &request) { return api.classify(request); },
        [&api](const HttpRequest &request) { return api.quickAnswer(request); });
    std::string host = options.host.toStdString();
    std::string error;
    const bool started = handed.fd >= 0 ? server.startOnSocket(handed.fd, &error)
                                        : server.start(host, options.port, &error);
    if (!started) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (handed.fd >= 0)
        host = server.host();

    const bool ipv6 = host.find(':') != std::string::npos;
    std::printf("listening on http://%s%s%s:%d\n", ipv6 ? "[" : "", host.c_str(), ipv6 ? "]" : "", server.port());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    storage.reset();
    std::fputs("stopped\n", stderr);
    return 0;
}
