#include "store_fixture.h"

#include "controllers/stores.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace quillmere::test {

StoreFixture::StoreFixture(const QUrl &baseUrl) : m_owner(std::make_unique<QObject>()) {
    // 2026-12-14 02:00:00 UTC: 10:00 in the test zone.
    clock.set(1'797'213'600LL * 1'000'000);
    settings.init(nullptr);
    server = std::make_unique<TaskServerClient>(&network, baseUrl, [this] { return auth ? auth->token() : QString(); });
}

StoreFixture::~StoreFixture() = default;

Services StoreFixture::services() {
    Services s;
    s.server = server.get();
    s.notices = &notices;
    s.navigator = &navigator;
    s.cache = &cache;
    s.credentials = &credentials;
    s.clock = &clock;
    s.random = &random;
    s.frames = &FrameScheduler::eventLoop();
    s.feedback = &feedback;
    s.settings = &settings;
    return s;
}

void StoreFixture::createStores() {
    const Stores stores = Stores::create(services(), m_owner.get());
    auth = stores.auth;
    todos = stores.todos;
    rewards = stores.rewards;
    templates = stores.templates;
}

LocalTaskServer::LocalTaskServer() = default;

LocalTaskServer::~LocalTaskServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString LocalTaskServer::binaryPath() { return QStringLiteral(QUILLMERE_BINARY_DIR "/bin/quillmere-server"); }

bool LocalTaskServer::start(const QStringList &extraArguments) {
    m_process.setProgram(binaryPath());
    m_process.setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                            QStringLiteral("0"), QStringLiteral("--database"),
                            QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("server.sqlite"))} +
                           extraArguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    static const QRegularExpression ready(QStringLiteral("listening on (http://\\S+)"));
    QByteArray output;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        output += m_process.readAllStandardOutput();
        const auto match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_url = QUrl(match.captured(1));
            return true;
        }
    }
    qWarning("quillmere-server did not start: %s %s", output.constData(), m_process.readAllStandardError().constData());
    return false;
}

QStringList StoreFixture::todoNames() const {
    QStringList out;
    for (const auto &t : todos->todos().items())
        out << t->name.value_or(QString());
    return out;
}

} // namespace quillmere::test
