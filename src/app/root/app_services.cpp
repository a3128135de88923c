/*
 * Builds the application's long-lived objects from the seams it is given and makes them reachable
 * for screens and QML. The constructor works in order of need: settings and the server client,
 * then the stores, then the AI service, the completion flow and the root state that use them. View
 * models receive their share as the bundle from screens(). QML singletons look the root up through
 * a property of their engine, so attachEngine has to run before QML first uses one of them.
 */
#include "app_services.h"

#include "ai/ai_helper.h"
#include "ai/ai_provider.h"
#include "ai/ai_service.h"
#include "controllers/auth_controller.h"
#include "controllers/reward_controller.h"
#include "controllers/stores.h"
#include "controllers/todo_controller.h"
#include "controllers/todo_template_controller.h"
#include "protocol/task_server_client.h"
#include "sync/outbox.h"
#include "support/console.h"
#include "support/screens.h"
#include "app_root_state.h"

#include <QCoroQml>
#include <QGuiApplication>
#include <QPointer>
#include <QJSValue>
#include <QQmlEngine>
#include <QQmlPropertyMap>

namespace quillmere {

namespace {

// The engine's dynamic property that holds its root.
constexpr const char *kRootProperty = "_quillmereAppServices";

// Either sound or feedback is enough: a caller that brings its own feedback may leave the sound
// out.
bool complete(const AppSeams &seams) {
    return seams.network && seams.clock && seams.random && seams.cache && seams.credentials && seams.preferences &&
           (seams.sound || seams.feedback);
}

} // namespace

AppServices::AppServices(const AppSeams &seams, QObject *parent)
    : QObject(parent), m_seams(seams), m_sound(seams.sound, &m_vibration), m_confetti(seams.random) {
    // qFatal ends the program, so the code below can use the required seams without further
    // checks.
    if (!complete(seams))
        qFatal("AppServices needs every seam (network, clock, random, cache, credentials, preferences, sound)");
    m_settings.init(seams.preferences);
    // Made before the services bundle is filled below, since that bundle asks for feedback().
    if (!seams.feedback)
        m_ownFeedback = std::make_unique<AppFeedback>(&m_pointAnimation, &m_sound, &m_confetti, seams.random);

    // The client is needed to create the session store, yet its token comes from that store. The
    // callback resolves the circle: it looks m_auth up when called and gives an empty token while
    // there is none.
    m_server = std::make_unique<TaskServerClient>(seams.network, seams.installation.serverBaseUrl(),
                                                  [this] { return m_auth ? m_auth->token() : QString(); });
    // This only writes to the log; the start goes on, so the application still opens with such an
    // address.
    if (!m_server->baseUrlIsSafe())
        console(QStringLiteral("The task server address ") + seams.installation.serverBaseUrl().toString() +
                QStringLiteral(" is plain HTTP to another machine; no request will be sent there. "
                               "Use https:// or a loopback address in ") +
                InstallationConfig::defaultPath());

    // The bundle itself is local, but its pointers lead to members of this object or to the
    // caller's seams, which stay in use after the constructor returns.
    Services services;
    services.server = m_server.get();
    services.notices = &m_notices;
    services.navigator = &m_navigator;
    services.cache = seams.cache;
    services.credentials = seams.credentials;
    services.clock = seams.clock;
    services.random = seams.random;
    services.frames = &m_frames;
    services.feedback = feedback();
    services.settings = &m_settings;
    services.sync = &m_sync;
    services.userData = seams.userData;
    // The token source above reads m_auth, which is set before the session store's look-up runs.
    const Stores stores = Stores::create(services, this);
    m_auth = stores.auth;
    m_todos = stores.todos;
    m_rewards = stores.rewards;
    m_templates = stores.templates;
    m_outbox = stores.outbox;

    // Providers and their keys are read on the first call, so a start never waits for the keychain;
    // again after the service set in the application changed.
    m_ai = new AiHelper(seams.network, &m_notices, *seams.clock, this);
    m_aiService = new AiService(seams.preferences, seams.credentials, m_ai, seams.installation, this);
    // The loader runs long after this constructor, when the seams reference may no longer be
    // valid, so it captures copies of what it needs.
    const InstallationConfig installation = seams.installation;
    CredentialStore *credentials = seams.credentials;
    // Checked on each call; if the service is gone, the loader passes an empty address and model
    // instead.
    QPointer<AiService> service = m_aiService;
    m_ai->setProviderLoader([installation, credentials, service] {
        return AiService::loadProviders(installation, credentials, service ? service->url() : QUrl(),
                                        service ? service->model() : QString());
    });

    m_completion = new CompletionFlow(m_todos, &m_navigator, *seams.clock, &m_ratingDialogs, this);

    // Once for the window, whatever screen is up when the outbox empties.
    connect(&m_sync, &SyncStatus::allSent, &m_notices, [this] { m_notices.show(QStringLiteral("已同步"), SyncStatus::kAllSentText); });

    // Has to follow the stores, because the constructor of AppRootState connects to m_auth at
    // once.
    m_root = new AppRootState(m_auth, m_todos, seams.clock, &m_frames, this);
    // qGuiApp is null when no application object exists; the root then works without foreground
    // notifications.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_root, &AppRootState::onApplicationStateChanged);
    // Back in front: changes kept for the server are tried at once rather than at the next probe.
    if (qGuiApp && m_outbox)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_outbox, [outbox = m_outbox](Qt::ApplicationState state) {
            // The outbox is also the connection's context object, so the connection ends with it
            // and the captured pointer is not used afterwards.
            if (state == Qt::ApplicationActive && outbox->hasChanges())
                outbox->retryNow();
        });
}

// Defined here and not in the header because deleting through unique_ptr needs the complete types,
// such as TaskServerClient.
AppServices::~AppServices() = default;

ScreenServices AppServices::screens() {
    ScreenServices s;
    s.auth = m_auth;
    s.todos = m_todos;
    s.rewards = m_rewards;
    s.templates = m_templates;
    s.ai = m_ai;
    s.aiService = m_aiService;
    s.notices = &m_notices;
    s.navigator = &m_navigator;
    s.undo = &m_undo;
    s.sync = &m_sync;
    s.settings = &m_settings;
    s.clock = m_seams.clock;
    s.random = m_seams.random;
    s.vibration = &m_vibration;
    s.completion = m_completion;
    s.network = m_seams.network;
    // The build's version as the platform reports it (set at start from the project version).
    s.version = QCoreApplication::applicationVersion();
    s.versionFileUrl = m_seams.installation.versionFileUrl();
    s.downloadPageUrl = m_seams.installation.downloadPageUrl();
    QPointer<AppServices> self(this);
    // The bundle can be kept longer than this root; the function then returns false instead of
    // reaching a destroyed object.
    s.openUrl = [self](const QUrl &url) { return self && self->openUrl(url); };
    return s;
}

AppServices *AppServices::of(const QQmlEngine *engine) {
    // An engine without the property yields an empty variant, which turns into a null pointer, so
    // callers have to expect null.
    return engine ? qobject_cast<AppServices *>(engine->property(kRootProperty).value<QObject *>()) : nullptr;
}

// qmlEngine gives null for an object that belongs to no QML engine, and the overload above passes
// that on as null.
AppServices *AppServices::of(const QObject *qmlObject) { return qmlObject ? of(qmlEngine(qmlObject)) : nullptr; }

// Without this, the JavaScript garbage collector may delete a parentless object that an invokable
// method has returned to QML.
void AppServices::keepOwnership(QObject *object) {
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
}

void AppServices::attachEngine(QQmlEngine &engine) {
    // Stored as a plain QObject pointer because of() reads the variant back as exactly that type.
    engine.setProperty(kRootProperty, QVariant::fromValue<QObject *>(this));
    m_closedScreens.watch(&m_navigator, &engine);
}

void AppServices::attachWindow(QQuickWindow *window) {
    // The window comes first, so that work which the new screen schedules for after the next frame
    // has a window to wait on.
    m_frames.setWindow(window);
    m_navigator.replaceAll(Screens::MyApp);
}

namespace {

template <typename T, typename Getter>
void registerRootSingleton(const char *name, Getter getter) {
    // The callback runs when an engine first needs the singleton, so types can be registered
    // before any root exists. name is kept as a bare pointer and has to stay valid that long; the
    // calls below pass string literals.
    qmlRegisterSingletonType<T>("Quillmere.Core", 1, 0, name, [getter, name](QQmlEngine *engine, QJSEngine *) -> QObject * {
        QObject *object = qmlRootMember(engine, getter);
        if (!object)
            console(QStringLiteral("No application root is attached to this QML engine; ") +
                    QLatin1String(name) + QStringLiteral(" is not available"));
        return object;
    });
}

} // namespace

void AppServices::registerQmlTypes() {
    // QML type registration applies to the whole process, so a second call, for instance for
    // another root, must not repeat it.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QCoro::Qml::registerTypes();
    registerRootSingleton<AuthController>("AuthController", &AppServices::auth);
    registerRootSingleton<TodoController>("TodoController", &AppServices::todos);
    registerRootSingleton<RewardController>("RewardController", &AppServices::rewards);
    registerRootSingleton<TodoTemplateController>("TodoTemplateController", &AppServices::templates);
    registerRootSingleton<NoticeCenter>("Notices", &AppServices::notices);
    registerRootSingleton<Navigator>("Navigator", &AppServices::navigator);
    registerRootSingleton<AppRootState>("AppRoot", &AppServices::root);
    registerRootSingleton<CompletionFlow>("CompletionFlow", &AppServices::completion);
    registerRootSingleton<AppSettings>("AppSettings", &AppServices::settings);
    registerRootSingleton<DesktopAppearance>("Desktop", &AppServices::desktop);
    registerRootSingleton<SyncStatus>("Sync", &AppServices::sync);

    // The screen names, one property each (Screens.FocusView is "FocusView"); a misspelt name
    // reads as undefined, which the navigator refuses. One constant table per engine.
    qmlRegisterSingletonType<QQmlPropertyMap>("Quillmere.Core", 1, 0, "Screens", [](QQmlEngine *, QJSEngine *) -> QObject * {
        // Created without a parent: the engine takes ownership of the object that a singleton
        // callback returns.
        auto *screens = new QQmlPropertyMap;
        for (const QString &name : Screens::all())
            screens->insert(name, name);
        // After this no further key can be added, so a write to a misspelt name cannot create a
        // new screen name.
        screens->freeze();
        return screens;
    });

    // Closing work that QML hands to Navigator.push is a JS function.
    Navigator::setScriptCallAdapter([](const QVariant &value) -> Navigator::OnClosed {
        // Any other kind of value gives an empty function, meaning that there is nothing to run on
        // closing.
        if (value.metaType() != QMetaType::fromType<QJSValue>())
            return {};
        QJSValue function = value.value<QJSValue>();
        if (!function.isCallable())
            return {};
        // The closure holds its own QJSValue, which keeps the JavaScript function alive until the
        // screen closes.
        return [function]() mutable {
            const QJSValue result = function.call();
            // An exception thrown in the script comes back as an error value, not as a C++
            // exception; without this check it would pass unnoticed.
            if (result.isError())
                console(QStringLiteral("The work to run when a screen closed failed: ") + result.toString());
        };
    });
}

} // namespace quillmere
