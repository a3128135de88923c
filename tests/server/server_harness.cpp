#include "server_harness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <httplib.h>

#include <csignal>

namespace quillmere::test {

QJsonValue Reply::json() const {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().at(0);
}

QString Reply::error() const { return json().toObject().value(QLatin1StringView("error")).toString(); }

Reply call(int port, const char *method, const std::string &path, const QByteArray &body, const QString &token,
           const QByteArray &authorization) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
    httplib::Headers headers;
    if (!authorization.isEmpty())
        headers.emplace("Authorization", authorization.toStdString());
    else if (!token.isEmpty())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    const std::string m = method;
    const std::string content(body.constData(), size_t(body.size()));
    const char *type = "application/json; charset=utf-8";
    httplib::Result result = m == "GET"    ? client.Get(path, headers)
                             : m == "POST" ? client.Post(path, headers, content, type)
                             : m == "PUT"  ? client.Put(path, headers, content, type)
                                           : client.Delete(path, headers);
    Reply reply;
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = QByteArray::fromStdString(result->body);
    reply.contentType = QByteArray::fromStdString(result->get_header_value("Content-Type"));
    return reply;
}

QString serverBinary() { return QStringLiteral(QUILLMERE_BINARY_DIR "/bin/quillmere-server"); }

// ---------------------------------------------------------------- Backend

namespace {
QSqlDatabase connectTo(const QString &url, const QString &name) {
    const QUrl u(url);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(u.host());
    db.setPort(u.port(5432));
    db.setUserName(u.userName());
    db.setDatabaseName(u.path().mid(1));
    db.open();
    return db;
}
} // namespace

Backend::Backend() {
    m_postgres = qEnvironmentVariable("QUILLMERE_TEST_BACKEND") == QLatin1StringView("postgresql");
    if (!m_postgres)
        return;
    QFile file(qEnvironmentVariable("QUILLMERE_TEST_PG_URL_FILE"));
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("no PostgreSQL test cluster (QUILLMERE_TEST_PG_URL_FILE unreadable)");
        return;
    }
    m_adminUrl = QString::fromUtf8(file.readAll()).trimmed();
}

QString Backend::freshDatabase() {
    const int n = ++m_count;
    if (!m_postgres)
        return QStringLiteral("sqlite:%1/server-%2.sqlite").arg(m_dir.path()).arg(n);
    const QString name = QStringLiteral("quillmere_test_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    {
        QSqlDatabase db = connectTo(m_adminUrl, QStringLiteral("admin"));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE DATABASE ") + name))
            m_error = q.lastError().text();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    QUrl u(m_adminUrl);
    u.setPath(u'/' + name);
    return u.toString();
}

QString Backend::integrityCheck(const QString &url) {
    QString result;
    {
        QSqlDatabase db;
        if (url.startsWith(QLatin1StringView("sqlite:"))) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(url.mid(7));
            db.open();
        } else {
            db = connectTo(url, QStringLiteral("check"));
        }
        QSqlQuery q(db);
        const QString sql = m_postgres ? QStringLiteral("SELECT 'ok' FROM users LIMIT 1")
                                       : QStringLiteral("PRAGMA integrity_check");
        if (q.exec(sql) && q.next())
            result = q.value(0).toString();
        else
            result = q.lastError().text();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

// ---------------------------------------------------------------- ServerProcess

ServerProcess::~ServerProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ServerProcess::start(const QString &databaseUrl, const QStringList &extraArguments) {
    m_process.setProgram(serverBinary());
    m_process.setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                       QStringLiteral("0"), QStringLiteral("--database"), databaseUrl} +
                           extraArguments);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_failure = QStringLiteral("did not start: ") + m_process.errorString();
        return false;
    }
    QByteArray out;
    // Bounded: at most 30 s for the line to appear.
    for (int i = 0; i < 300 && !out.contains('\n'); ++i) {
        if (m_process.state() == QProcess::NotRunning)
            break;
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n'));
    const QByteArray prefix = "listening on http://127.0.0.1:";
    if (!line.startsWith(prefix)) {
        m_failure = QStringLiteral("no listening line; stdout: %1 stderr: %2")
                        .arg(QString::fromUtf8(out), QString::fromUtf8(m_process.readAllStandardError()));
        return false;
    }
    m_port = line.mid(prefix.size()).toInt();
    return m_port > 0;
}

int ServerProcess::terminate() {
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(15000) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

void ServerProcess::kill() {
    m_process.kill(); // SIGKILL
    m_process.waitForFinished(10000);
}

QByteArray ServerProcess::standardError() { return m_process.readAllStandardError(); }

} // namespace quillmere::test
