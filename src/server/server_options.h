#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::server {

struct ServerOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8420;
    QString database; // sqlite:PATH or postgresql://…
    qint64 tokenLifetimeSecs = 30LL * 24 * 3600;
    int threads = 0;         // request workers; 0: twice the cores, at least 4
    int dbConnections = 10;  // database connection pool
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 256; // 0: no limit
    qint64 headTimeoutSecs = 10;
    qint64 bodyTimeoutSecs = 30;
    qint64 idleTimeoutSecs = 60;
    int loginMaxFailures = 5;             // per user name and client address
    int loginMaxFailuresPerAddress = 50;  // per client address
    qint64 loginWindowSecs = 15 * 60;
    int registerMaxPerAddress = 20;
    qint64 registerWindowSecs = 3600;
    qint64 bundleCacheBytes = 128LL * 1024 * 1024;
    qint64 unsentAnswerBytes = 256LL * 1024 * 1024; // answers written but not yet read by their clients
    QStringList trustedProxies;
    bool sqliteFullSync = true;
    // What GET /version answers: the version this server was released with, unless the
    // administrator publishes another one.
    QString publishedVersion = QStringLiteral(QUILLMERE_VERSION);
};

// A published version: 1 to 64 letters, digits and ".-+_~" (no white space, nothing a page or a
// header would have to escape).
bool isPublishableVersion(const QString &text);

// The default database: a SQLite file in the user's data folder.
QString defaultDatabaseUrl();

// Reads "30d", "12h", "15m", "45s" or a plain number of seconds; nullopt when unreadable.
std::optional<qint64> parseDuration(const QString &text);

// Reads "128M", "1G", "512K" or a plain number of bytes (binary units); nullopt when unreadable.
std::optional<qint64> parseSize(const QString &text);

struct ParsedOptions {
    std::optional<ServerOptions> options; // none when the process should exit
    int exitCode = 0;
    QString output; // help text or error message to print before exiting
};

ParsedOptions parseServerOptions(const QStringList &arguments);

} // namespace quillmere::server
