#include "server_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace quillmere::server {

QString defaultDatabaseUrl() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QStringLiteral("sqlite:") + base + QStringLiteral("/quillmere/server.sqlite");
}

std::optional<qint64> parseDuration(const QString &text) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,9})([smhd]?)$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    const QString unit = m.captured(2);
    const qint64 factor = unit == u"d" ? 86400 : unit == u"h" ? 3600 : unit == u"m" ? 60 : 1;
    if (n <= 0)
        return std::nullopt;
    return n * factor;
}

std::optional<qint64> parseSize(const QString &text) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,12})\\s*([kKmMgG]?)(i?[bB])?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    const QString unit = m.captured(2).toLower();
    const qint64 factor = unit == u"g" ? 1LL << 30 : unit == u"m" ? 1LL << 20 : unit == u"k" ? 1LL << 10 : 1;
    if (n > (1LL << 50) / factor)
        return std::nullopt;
    return n * factor;
}

bool isPublishableVersion(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9.+_~-]{1,64}$"));
    return pattern.match(text).hasMatch();
}

ParsedOptions parseServerOptions(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Quillmere task server: keeps accounts, tasks, templates, rewards and points and\n"
        "serves them to the Quillmere application over HTTP with bearer tokens.\n"
        "When ready it prints one line \"listening on http://HOST:PORT\". SIGTERM or SIGINT stop it\n"
        "after the requests in progress have finished.\n"
        "Started by a service manager with one listening socket (socket activation: LISTEN_PID,\n"
        "LISTEN_FDS, descriptor 3), it serves that socket and --host and --port do not apply."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("Address to listen on (default 127.0.0.1; 0.0.0.0 for all)."),
                                  QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port (default 8420); 0 picks a free port."),
                                  QStringLiteral("PORT"), QStringLiteral("8420"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("sqlite:PATH, postgresql://USER[:PASSWORD]@HOST:PORT[,HOST:PORT...]/DB[?sslmode=...]\n"
                       "or PostgreSQL's key=value form ('host=a,b port=5432,5433 dbname=DB user=USER').\n"
                       "With several hosts add target_session_attrs=read-write to follow the primary.\n"
                       "Default: sqlite:$XDG_DATA_HOME/quillmere/server.sqlite (~/.local/share when unset).\n"
                       "A PostgreSQL password may also come from PGPASSWORD or ~/.pgpass."),
        QStringLiteral("URL"));
    const QCommandLineOption tokenLifetime(
        QStringLiteral("token-lifetime"),
        QStringLiteral("How long a login token stays valid: 30d, 12h, 15m, 45s or seconds (default 30d)."),
        QStringLiteral("DURATION"), QStringLiteral("30d"));
    const QCommandLineOption threads(
        QStringLiteral("threads"),
        QStringLiteral("Threads that handle requests (default: twice the cores, at least 4). Connections\n"
                       "do not hold a thread; password hashing has its own threads, one per core."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dbConnections(
        QStringLiteral("db-connections"),
        QStringLiteral("Database connections this process opens at most (default 10); requests wait for\n"
                       "a free one. With PostgreSQL keep this x processes below max_connections."),
        QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Open client connections at most (default 10000)."), QStringLiteral("N"),
        QStringLiteral("10000"));
    const QCommandLineOption maxPerAddress(
        QStringLiteral("max-connections-per-address"),
        QStringLiteral("Open connections per client address at most (default 256; 0: no limit).\n"
                       "Trusted proxies are not limited."),
        QStringLiteral("N"), QStringLiteral("256"));
    const QCommandLineOption headTimeout(
        QStringLiteral("head-timeout"),
        QStringLiteral("Time a client has to send a request's line and headers (default 10s)."),
        QStringLiteral("DURATION"), QStringLiteral("10s"));
    const QCommandLineOption bodyTimeout(
        QStringLiteral("body-timeout"),
        QStringLiteral("Time a client has to send a request's body once its headers are in (default 30s)."),
        QStringLiteral("DURATION"), QStringLiteral("30s"));
    const QCommandLineOption idleTimeout(
        QStringLiteral("idle-timeout"),
        QStringLiteral("How long a kept-alive connection may wait for its next request (default 60s)."),
        QStringLiteral("DURATION"), QStringLiteral("60s"));
    const QCommandLineOption loginFailures(
        QStringLiteral("login-max-failures"),
        QStringLiteral("Failed logins per user name and client address before further attempts for\n"
                       "that name from that address get 429 (default 5)."),
        QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption loginFailuresPerAddress(
        QStringLiteral("login-max-failures-per-address"),
        QStringLiteral("Failed logins per client address, whatever the names, before its logins get\n"
                       "429 (default 50)."),
        QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption loginWindow(
        QStringLiteral("login-window"),
        QStringLiteral("Window in which failed logins are counted, and the lock-out after too many\n"
                       "(default 15m)."),
        QStringLiteral("DURATION"), QStringLiteral("15m"));
    const QCommandLineOption registerMax(
        QStringLiteral("register-max-per-address"),
        QStringLiteral("Registrations per client address within the registration window (default 20)."),
        QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption registerWindow(
        QStringLiteral("register-window"),
        QStringLiteral("Window for counting registrations (default 1h)."), QStringLiteral("DURATION"),
        QStringLiteral("1h"));
    const QCommandLineOption bundleCache(
        QStringLiteral("bundle-cache"),
        QStringLiteral("Memory for rendered account bundles (default 128M; K, M, G or bytes)."),
        QStringLiteral("SIZE"), QStringLiteral("128M"));
    const QCommandLineOption unsentAnswers(
        QStringLiteral("unsent-answers"),
        QStringLiteral("Memory for answers their clients have not read yet (default 256M); past it the\n"
                       "connections that have waited longest for their client are closed."),
        QStringLiteral("SIZE"), QStringLiteral("256M"));
    const QCommandLineOption trustedProxies(
        QStringLiteral("trusted-proxies"),
        QStringLiteral("Comma-separated addresses of reverse proxies whose X-Forwarded-For names the\n"
                       "client (default: none; the header is then ignored)."),
        QStringLiteral("ADDRESSES"));
    const QCommandLineOption sqliteSync(
        QStringLiteral("sqlite-sync"),
        QStringLiteral("SQLite commit mode: full (default) waits for the disk on every commit and loses\n"
                       "nothing on power loss; normal survives a crash of the server process but may\n"
                       "lose the last commits on power loss or an operating-system crash."),
        QStringLiteral("full|normal"), QStringLiteral("full"));
    const QCommandLineOption publishedVersion(
        QStringLiteral("published-version"),
        QStringLiteral("The application version that GET /version announces and GET /download names\n"
                       "(default: this server's own version, " QUILLMERE_VERSION ")."),
        QStringLiteral("VERSION"), QStringLiteral(QUILLMERE_VERSION));
    parser.addOptions({help, version, publishedVersion, host, port, database, tokenLifetime, threads, dbConnections, maxConnections,
                       maxPerAddress, headTimeout, bodyTimeout, idleTimeout, loginFailures, loginFailuresPerAddress,
                       loginWindow, registerMax, registerWindow, bundleCache, unsentAnswers, trustedProxies, sqliteSync});

    ParsedOptions out;
    if (!parser.parse(arguments)) {
        out.exitCode = 2;
        out.output = parser.errorText() + QStringLiteral("\n");
        return out;
    }
    if (parser.isSet(help)) {
        out.output = parser.helpText();
        return out;
    }
    if (parser.isSet(version)) {
        out.output = QStringLiteral("quillmere-server " QUILLMERE_VERSION "\n");
        return out;
    }
    if (!parser.positionalArguments().isEmpty()) {
        out.exitCode = 2;
        out.output = QStringLiteral("unexpected argument: %1\n").arg(parser.positionalArguments().first());
        return out;
    }

    ServerOptions o;
    auto bad = [&](const QString &message) {
        out.exitCode = 2;
        out.output = message + QStringLiteral("\n");
        return out;
    };
    o.host = parser.value(host);
    bool ok = false;
    o.port = parser.value(port).toInt(&ok);
    if (!ok || o.port < 0 || o.port > 65535)
        return bad(QStringLiteral("--port must be a number from 0 to 65535"));
    o.database = parser.isSet(database) ? parser.value(database) : defaultDatabaseUrl();
    const auto lifetime = parseDuration(parser.value(tokenLifetime));
    if (!lifetime)
        return bad(QStringLiteral("--token-lifetime must look like 30d, 12h, 15m, 45s or a number of seconds"));
    o.tokenLifetimeSecs = *lifetime;
    auto number = [&](const QCommandLineOption &option, int low, int high, int &out) {
        out = parser.value(option).toInt(&ok);
        return ok && out >= low && out <= high;
    };
    auto duration = [&](const QCommandLineOption &option, qint64 &out) {
        const auto d = parseDuration(parser.value(option));
        if (d)
            out = *d;
        return d.has_value();
    };
    if (!number(threads, 0, 1024, o.threads))
        return bad(QStringLiteral("--threads must be a number from 1 to 1024"));
    // Handlers mostly run on the processor (SQLite, rendering); more threads than that only
    // take turns, and hurt latency. PostgreSQL waits are short on a nearby database.
    if (o.threads == 0)
        o.threads = std::max(4, 2 * QThread::idealThreadCount());
    if (!number(dbConnections, 1, 1000, o.dbConnections))
        return bad(QStringLiteral("--db-connections must be a number from 1 to 1000"));
    if (!number(maxConnections, 1, 1'000'000, o.maxConnections))
        return bad(QStringLiteral("--max-connections must be a number from 1 to 1000000"));
    if (!number(maxPerAddress, 0, 1'000'000, o.maxConnectionsPerAddress))
        return bad(QStringLiteral("--max-connections-per-address must be a number from 0 to 1000000"));
    if (!duration(headTimeout, o.headTimeoutSecs) || !duration(bodyTimeout, o.bodyTimeoutSecs) ||
        !duration(idleTimeout, o.idleTimeoutSecs))
        return bad(QStringLiteral("timeouts must look like 10s, 1m or a number of seconds"));
    if (!number(loginFailures, 1, 1'000'000, o.loginMaxFailures))
        return bad(QStringLiteral("--login-max-failures must be a positive number"));
    if (!number(loginFailuresPerAddress, 1, 1'000'000, o.loginMaxFailuresPerAddress))
        return bad(QStringLiteral("--login-max-failures-per-address must be a positive number"));
    if (!duration(loginWindow, o.loginWindowSecs))
        return bad(QStringLiteral("--login-window must look like 15m, 1h or a number of seconds"));
    if (!number(registerMax, 1, 1'000'000, o.registerMaxPerAddress))
        return bad(QStringLiteral("--register-max-per-address must be a positive number"));
    if (!duration(registerWindow, o.registerWindowSecs))
        return bad(QStringLiteral("--register-window must look like 1h, 15m or a number of seconds"));
    const auto cacheSize = parseSize(parser.value(bundleCache));
    if (!cacheSize)
        return bad(QStringLiteral("--bundle-cache must look like 128M, 1G or a number of bytes"));
    o.bundleCacheBytes = *cacheSize;
    const auto unsent = parseSize(parser.value(unsentAnswers));
    if (!unsent || *unsent < 64 * 1024)
        return bad(QStringLiteral("--unsent-answers must look like 256M, 1G or a number of bytes (at least 64K)"));
    o.unsentAnswerBytes = *unsent;
    for (const QString &proxy : parser.value(trustedProxies).split(u',', Qt::SkipEmptyParts)) {
        const QHostAddress address(proxy.trimmed());
        if (address.isNull())
            return bad(QStringLiteral("--trusted-proxies must list IP addresses separated by commas"));
        o.trustedProxies << address.toString();
    }
    const QString sync = parser.value(sqliteSync);
    if (sync != QLatin1StringView("full") && sync != QLatin1StringView("normal"))
        return bad(QStringLiteral("--sqlite-sync must be full or normal"));
    o.sqliteFullSync = sync == QLatin1StringView("full");
    o.publishedVersion = parser.value(publishedVersion);
    if (!isPublishableVersion(o.publishedVersion))
        return bad(QStringLiteral("--published-version must be 1 to 64 letters, digits and .-+_~"));
    out.options = o;
    return out;
}

} // namespace quillmere::server
