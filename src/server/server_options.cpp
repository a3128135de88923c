#include "server_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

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

ParsedOptions parseServerOptions(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Quillmere task server: keeps accounts, tasks, templates, rewards and points and\n"
        "serves them to the Quillmere application over HTTP with bearer tokens.\n"
        "When ready it prints one line \"listening on http://HOST:PORT\". SIGTERM or SIGINT stop it\n"
        "after the requests in progress have finished."));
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
        QStringLiteral("sqlite:PATH or postgresql://USER[:PASSWORD]@HOST:PORT/DB[?sslmode=...].\n"
                       "Default: sqlite:$XDG_DATA_HOME/quillmere/server.sqlite (~/.local/share when unset).\n"
                       "A PostgreSQL password may also come from PGPASSWORD or ~/.pgpass."),
        QStringLiteral("URL"));
    const QCommandLineOption tokenLifetime(
        QStringLiteral("token-lifetime"),
        QStringLiteral("How long a login token stays valid: 30d, 12h, 15m, 45s or seconds (default 30d)."),
        QStringLiteral("DURATION"), QStringLiteral("30d"));
    const QCommandLineOption threads(
        QStringLiteral("threads"),
        QStringLiteral("Worker threads (default 64). Each keeps one open HTTP connection and one database\n"
                       "connection; with PostgreSQL keep threads x servers below max_connections."),
        QStringLiteral("N"), QStringLiteral("64"));
    const QCommandLineOption loginFailures(
        QStringLiteral("login-max-failures"),
        QStringLiteral("Failed logins per user name before further attempts get 429 (default 5)."),
        QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption loginWindow(
        QStringLiteral("login-window"),
        QStringLiteral("Window in which failed logins are counted, and the lock-out after too many\n"
                       "(default 15m)."),
        QStringLiteral("DURATION"), QStringLiteral("15m"));
    const QCommandLineOption sqliteSync(
        QStringLiteral("sqlite-sync"),
        QStringLiteral("SQLite commit mode: full (default) waits for the disk on every commit and loses\n"
                       "nothing on power loss; normal survives a crash of the server process but may\n"
                       "lose the last commits on power loss or an operating-system crash."),
        QStringLiteral("full|normal"), QStringLiteral("full"));
    parser.addOptions({help, version, host, port, database, tokenLifetime, threads, loginFailures, loginWindow,
                       sqliteSync});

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
    o.threads = parser.value(threads).toInt(&ok);
    if (!ok || o.threads < 2 || o.threads > 1024)
        return bad(QStringLiteral("--threads must be a number from 2 to 1024"));
    o.loginMaxFailures = parser.value(loginFailures).toInt(&ok);
    if (!ok || o.loginMaxFailures < 1)
        return bad(QStringLiteral("--login-max-failures must be a positive number"));
    const auto window = parseDuration(parser.value(loginWindow));
    if (!window)
        return bad(QStringLiteral("--login-window must look like 15m, 1h or a number of seconds"));
    o.loginWindowSecs = *window;
    const QString sync = parser.value(sqliteSync);
    if (sync != QLatin1StringView("full") && sync != QLatin1StringView("normal"))
        return bad(QStringLiteral("--sqlite-sync must be full or normal"));
    o.sqliteFullSync = sync == QLatin1StringView("full");
    out.options = o;
    return out;
}

} // namespace quillmere::server
