#pragma once

#include "controllers/feedback_sink.h"
#include "feedback/app_feedback.h"
#include "controllers/services.h"
#include "settings/credential_store.h"
#include "settings/installation_config.h"
#include "settings/preferences_store.h"
#include "support/controller_registry.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "window_frame_scheduler.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <memory>

namespace quillmere {

class AiHelper;
class AppRootState;
class AuthController;
class RewardController;
class TaskServerClient;
class TodoController;
class TodoTemplateController;

// Everything the application wires at start-up: installation settings, the network, the
// keychain, the local cache, notices, navigation and the four stores in their fixed order.
class AppServices : public QObject {
    Q_OBJECT

public:
    // `credentials` replaces the desktop keychain (benchmarks, tests); it must outlive this.
    explicit AppServices(InstallationConfig config, CredentialStore *credentials = nullptr,
                         QObject *parent = nullptr);
    ~AppServices() override;

    // Creates the stores and puts them into the registry: session first (it starts looking for
    // a saved token), then tasks, rewards and templates (the last two look the session up), and
    // the one chat-completion helper every screen shares.
    void createStores(ControllerRegistry &registry);

    // Makes the stores, notices and navigation reachable from QML as singletons.
    void exposeToQml();
    // Ties after-frame work to the window and shows the root screen.
    void attachWindow(QQuickWindow *window);

    AppRootState *root() const { return m_root; }

    NoticeCenter notices;
    Navigator navigator{&notices};

private:
    InstallationConfig m_config;
    QNetworkAccessManager m_network;
    std::unique_ptr<TaskServerClient> m_server;
    KeychainCredentialStore m_keychain;
    CredentialStore *m_credentials;
    FileCacheStore m_cache;
    AppFeedback m_feedback;
    WindowFrameScheduler m_frames;
    AppRootState *m_root = nullptr;
    ControllerRegistry *m_registry = nullptr;
    AuthController *m_auth = nullptr;
    TodoController *m_todos = nullptr;
    RewardController *m_rewards = nullptr;
    TodoTemplateController *m_templates = nullptr;
    AiHelper *m_ai = nullptr;
};

} // namespace quillmere
