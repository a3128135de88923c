#pragma once
// The application as the UI tests build it: the real composition root (AppServices) over fakes
// of every seam, one QML engine attached to it, and helpers for a real task server with a
// logged-in account and a scripted chat-completion server. Only tests that link the QML module
// include this.

#include "ai/ai_helper.h"
#include "ai/ai_provider.h"
#include "app_services.h"
#include "app_setup.h"
#include "controllers/auth_controller.h"
#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "controllers/todo_template_controller.h"
#include "feedback/sound_service.h"
#include "quick_items.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "sync.h"
#include "window_setting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace quillmere::test {

// Counts the reward sounds instead of playing them.
class SilentPlayer final : public SoundPlayer {
public:
    int played = 0;
    void setAudioContext() override {}
    QCoro::Task<> play(QUrl) override {
        ++played;
        co_return;
    }
};

// A desktop palette, light or dark, as a platform theme reports it (QGuiApplication::setPalette).
inline QPalette desktopPalette(bool dark) {
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x24, 0x24, 0x24) : QColor(0xEF, 0xEF, 0xEF));
    palette.setColor(QPalette::WindowText, dark ? QColor(0xF0, 0xF0, 0xF0) : QColor(0x10, 0x10, 0x10));
    palette.setColor(QPalette::Base, dark ? QColor(0x1E, 0x1E, 0x1E) : Qt::white);
    palette.setColor(QPalette::Text, dark ? QColor(0xF0, 0xF0, 0xF0) : Qt::black);
    return palette;
}

struct AppRig {
    RecordingNetworkAccessManager network;
    InMemoryPreferencesStore cache;
    InMemoryPreferencesStore preferences;
    InMemoryCredentialStore credentials;
    // 2026-12-14 02:00:00 UTC (10:00 in the tests' zone) unless a test asks for the system clock.
    ManualClock manualClock;
    Mt19937Random random{7};
    SilentPlayer sound;
    // Where the account's local copy goes; a test about the cache file points it at a file store.
    PreferencesStore *cacheStore = &cache;
    std::unique_ptr<AppServices> app;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // The web addresses the application asked the desktop to open.
    QList<QUrl> openedUrls;
    // Whether the desktop could open them (false: no web browser).
    bool urlsOpen = true;

    AppRig() { manualClock.set(1'797'213'600LL * 1'000'000); }
    ~AppRig() {
        engine.reset(); // the screens go before the services they use
        app.reset();
    }

    // Builds the root against the task server at `serverUrl`. `feedback` replaces the window's
    // count-up, sound and confetti; `systemClock` gives the stores the real time.
    void build(const QUrl &serverUrl, bool systemClock = false, FeedbackSink *feedback = nullptr) {
        static const bool configured = (configureApplication(), true); // the style is set once
        Q_UNUSED(configured);
        AppServices::registerQmlTypes();
        AppSeams seams;
        seams.installation.setServerBaseUrl(serverUrl);
        seams.network = &network;
        seams.clock = systemClock ? &Clock::system() : &manualClock;
        seams.random = &random;
        seams.cache = cacheStore;
        seams.credentials = &credentials;
        seams.preferences = &preferences;
        seams.sound = &sound;
        seams.feedback = feedback;
        seams.openUrl = [this](const QUrl &url) {
            openedUrls.append(url);
            return urlsOpen;
        };
        app = std::make_unique<AppServices>(seams);
        engine = std::make_unique<QQmlApplicationEngine>();
        app->attachEngine(*engine);
    }

    // The application's own root window (Main.qml), shown.
    QQuickWindow *loadRoot() {
        if (!quillmere::loadRoot(*engine))
            return nullptr;
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        app->attachWindow(window);
        return window;
    }
    // A window of the module whose contents are `body` (see loadHostWindow).
    QQuickWindow *loadHost(const QString &name, const char *body) { return loadHostWindow(*engine, name, body); }

    AuthController *auth() const { return app->auth(); }
    TodoController *todos() const { return app->todos(); }
    RewardController *rewards() const { return app->rewards(); }
    TodoTemplateController *templates() const { return app->templates(); }
    NoticeCenter &notices() const { return *app->notices(); }
    Navigator &navigator() const { return *app->navigator(); }

    // Registers `user` (password "pw-" + user), logs in and loads the account.
    bool logIn(const QString &user) {
        const QString password = QStringLiteral("pw-") + user;
        if (!sync(auth()->registerUser(user, password)) || !sync(auth()->login(user, password)))
            return false;
        sync(todos()->fetchAllTodos());
        return true;
    }

    // Sends every chat request to `server` as the plain provider.
    void useChatServer(const ScriptedServer &server) {
        AiProviders providers;
        QUrl plain = server.url();
        plain.setPath(QStringLiteral("/api/v3/chat/completions"));
        providers.plain = AiProvider{QStringLiteral("sk-test"), plain, QStringLiteral("doubao-1-5-lite-32k-250115")};
        app->ai()->setProviders(providers);
    }

    // A whole (not streamed) chat answer with `content`.
    static QByteArray wholeAnswer(const QString &content) {
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
        QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
        return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
    }
};

// The rig with a real quillmere-server holding a logged-in account, and a scripted
// chat-completion server that every chat request goes to.
struct ServerAppRig : AppRig {
    LocalTaskServer taskServer;
    ScriptedServer aiServer;

    bool start(const QString &user, bool systemClock = false) {
        if (!taskServer.start())
            return false;
        build(taskServer.url(), systemClock);
        useChatServer(aiServer);
        return logIn(user);
    }
};

// Drives the application's own window in a UI test: items by name (the newest screen's), clicks,
// waiting for screen transitions, screenshots. A test class derives from it next to QObject.
struct WindowDriver {
    QQuickWindow *window = nullptr;

    // Loads the root window, sized and shown as at start-up, and waits for the home screen.
    void openRoot(AppRig &rig) {
        window = rig.loadRoot();
        QVERIFY(window);
        setWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Keys go to the active window, as a desktop makes a new window active.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("homeView")), 5000);
        settle();
    }
    // The last visible item of that name: the newest screen's.
    QQuickItem *item(const QString &name) const {
        QQuickItem *found = nullptr;
        for (QQuickItem *i : allItems(window))
            if (i->objectName() == name && i->isVisible())
                found = i;
        return found;
    }
    QString textOf(const QString &name) const {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Lets the screens' transitions finish and the lists lay out.
    void settle() {
        if (QQuickItem *stack = item(QStringLiteral("stack")))
            QTRY_VERIFY(!stack->property("busy").toBool());
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QTest::qWait(100);
    }
    void click(const QString &name) {
        QTRY_VERIFY2(item(name), qPrintable(name));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        clickItem(window, item(name));
    }
    void shot(const QString &name) { QVERIFY(!screenshot(window, name).isEmpty()); }
    // Two clicks at the place of `name`, `gapMs` apart, as a hand that presses twice: the second
    // lands on whatever is there by then.
    void doublePress(const QString &name, int gapMs = 50) {
        QTRY_VERIFY2(item(name), qPrintable(name));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        const QPoint at = centreOf(item(name));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(gapMs);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    }
};

} // namespace quillmere::test
