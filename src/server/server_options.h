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
    int threads = 64;
    int loginMaxFailures = 5;
    qint64 loginWindowSecs = 15 * 60;
    bool sqliteFullSync = true;
};

// The default database: a SQLite file in the user's data folder.
QString defaultDatabaseUrl();

// Reads "30d", "12h", "15m", "45s" or a plain number of seconds; nullopt when unreadable.
std::optional<qint64> parseDuration(const QString &text);

struct ParsedOptions {
    std::optional<ServerOptions> options; // none when the process should exit
    int exitCode = 0;
    QString output; // help text or error message to print before exiting
};

ParsedOptions parseServerOptions(const QStringList &arguments);

} // namespace quillmere::server
