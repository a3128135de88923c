#pragma once

#include "controllers/auth_controller.h"
#include "controllers/feedback_sink.h"
#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "controllers/todo_template_controller.h"
#include "protocol/http_exchange.h"
#include "protocol/task_server_client.h"
#include "settings/app_settings.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/frame_scheduler.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/random_source.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace quillmere::test {

// A network manager that remembers the order in which requests were sent ("METHOD /path");
// the server may receive them in another order, on parallel connections.
class RecordingNetworkAccessManager final : public QNetworkAccessManager {
public:
    QList<QByteArray> sent;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *body) override {
        const QByteArray method = op == CustomOperation
                                      ? request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray()
                                      : QByteArray();
        sent << method + ' ' + request.url().path(QUrl::FullyEncoded).toUtf8();
        return QNetworkAccessManager::createRequest(op, request, body);
    }
};

// Records what a moment of praise showed.
class RecordingFeedback final : public FeedbackSink {
public:
    struct Count {
        qint64 from;
        qint64 to;
    };
    void showPointAnimation(qint64 from, qint64 to) override { counts.append({from, to}); }
    void playSound() override { ++sounds; }
    void launchConfetti(int ticks) override { confetti.append(ticks); }

    QList<Count> counts;
    int sounds = 0;
    QList<int> confetti; // the ticks of each burst
};

// The four stores wired to a task server at `baseUrl`, with every seam under the test's hand.
// The stores are created in the application's order: session, task, reward, template.
class StoreFixture {
public:
    explicit StoreFixture(const QUrl &baseUrl);
    ~StoreFixture();

    RecordingNetworkAccessManager network;
    NoticeCenter notices;
    Navigator navigator{&notices};
    InMemoryPreferencesStore cache;
    InMemoryCredentialStore credentials;
    ManualClock clock;
    Mt19937Random random{7};
    RecordingFeedback feedback;
    AppSettings settings;
    std::unique_ptr<TaskServerClient> server;

    AuthController *auth = nullptr;
    TodoController *todos = nullptr;
    RewardController *rewards = nullptr;
    TodoTemplateController *templates = nullptr;

    Services services();
    // Builds the stores and registers them (registering the session store looks for a token).
    void createStores();
    // The names of the tasks in the task store, in its order (the empty text for none).
    QStringList todoNames() const;

private:
    std::unique_ptr<QObject> m_owner;
};

// A real quillmere-server on a free loopback port with a fresh SQLite database.
class LocalTaskServer {
public:
    LocalTaskServer();
    ~LocalTaskServer();
    // `extraArguments` go after the address and database (e.g. a short token lifetime).
    bool start(const QStringList &extraArguments = {});
    QUrl url() const { return m_url; }
    static QString binaryPath();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QUrl m_url;
};

} // namespace quillmere::test
