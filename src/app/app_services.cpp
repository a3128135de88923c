/*
 * Builds the long-lived objects of the application and hands out shared pointers to them. The
 * constructor prepares the server client and storage, and createStores() bundles these with the
 * notices, navigation, clock and settings for the stores, then publishes the results in the
 * registry. exposeToQml() offers the same store instances to QML, so both sides see one state.
 * createStores() has to run before exposeToQml(), since the store pointers are null until then.
 */
#include "app_services.h"

#include "ai/ai_helper.h"
#include "ai/ai_provider.h"
#include "app_root_state.h"
#include "controllers/auth_controller.h"
#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "controllers/todo_template_controller.h"
#include "protocol/task_server_client.h"
#include "settings/app_settings.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/frame_scheduler.h"
#include "support/random_source.h"
#include "support/screens.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace quillmere {

AppServices::AppServices(InstallationConfig config, CredentialStore *credentials, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_credentials(credentials ? credentials : &m_keychain),
      m_cache(FileCacheStore::defaultDirectory()) {
    // The token is looked up when the client asks for it, not now: m_auth is still null here, and
    // until createStores() sets it the callback answers with an empty string.
    m_server = std::make_unique<TaskServerClient>(&m_network, m_config.serverBaseUrl(),
                                                  [this] { return m_auth ? m_auth->token() : QString(); });
    // An unsafe address does not stop the start; it only leaves this message on the console.
    if (!m_server->baseUrlIsSafe())
        console(QStringLiteral("The task server address ") + m_config.serverBaseUrl().toString() +
                QStringLiteral(" is plain HTTP to another machine; no request will be sent there. "
                               "Use https:// or a loopback address in ") +
                InstallationConfig::defaultPath());
}

// Defined here because the unique_ptr needs the complete TaskServerClient to delete it, and the
// header only forward-declares that class.
AppServices::~AppServices() = default;

void AppServices::createStores(ControllerRegistry &registry) {
    m_registry = &registry;
    Services services;
    services.server = m_server.get();
    services.registry = &registry;
    services.notices = &notices;
    services.navigator = &navigator;
    services.cache = &m_cache;
    services.credentials = m_credentials;
    services.clock = &Clock::system();
    services.random = &RandomSource::system();
    services.frames = &m_frames;
    services.feedback = &m_feedback;
    services.settings = &AppSettings::instance();

    // The token source reads m_auth, so it is set before the session store starts its look-up.
    m_auth = new AuthController(services, this);
    registry.put(m_auth);
    m_todos = registry.put(new TodoController(services, this));
    m_rewards = registry.put(new RewardController(services, this));
    m_templates = registry.put(new TodoTemplateController(services, this));
    registry.put(&notices);
    registry.put(&navigator);

    // Providers and their keys are read on the first call, so a start never waits for the keychain.
    m_ai = registry.put(new AiHelper(nullptr, &notices, &Clock::system(), this));
    // The loader captures this, so it reads the configuration and credential store as they are
    // when it runs.
    m_ai->setProviderLoader([this] { return resolveAiProviders(m_config, m_credentials); });

    // The root state takes the session and task stores as pointers, so both must exist by now.
    m_root = new AppRootState(m_auth, m_todos, &Clock::system(), &m_frames, this);
    // m_root is the receiver, so Qt drops this connection when it is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_root, &AppRootState::onApplicationStateChanged);
}

void AppServices::attachWindow(QQuickWindow *window) {
    // The scheduler gets its window before the navigator shows the first screen.
    m_frames.setWindow(window);
    navigator.replaceAll(Screens::MyApp);
}

void AppServices::exposeToQml() {
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "AuthController", m_auth);
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "TodoController", m_todos);
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "RewardController", m_rewards);
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "TodoTemplateController", m_templates);
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "Notices", &notices);
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "Navigator", &navigator);
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "AppRoot", m_root);
}

} // namespace quillmere
