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

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStyleHints>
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

// The rig's application layer: the seams of the base layer (the clock at the rig's "now" unless a
// test asks for the system clock) and the application's own on top.
struct AppRig : RigSeams {
    InMemoryPreferencesStore preferences;
    SilentPlayer sound;
    // Where the account's local copy goes; a test about the cache file points it at a file store.
    PreferencesStore *cacheStore = &cache;
    // Where secrets and settings go; a test about the keychain or the settings file points them
    // at the real ones.
    CredentialStore *credentialStore = &credentials;
    PreferencesStore *preferencesStore = &preferences;
    std::unique_ptr<AppServices> app;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // The web addresses the application asked the desktop to open.
    QList<QUrl> openedUrls;
    // Whether the desktop could open them (false: no web browser).
    bool urlsOpen = true;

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
        seams.clock = systemClock ? &Clock::system() : &clock;
        seams.random = &random;
        seams.cache = cacheStore;
        seams.credentials = credentialStore;
        seams.preferences = preferencesStore;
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

    // Registers `user` (password "pw-" + user, padded with '*' to the server's 8 characters),
    // logs in and loads the account.
    bool logIn(const QString &user) {
        const QString password = (QStringLiteral("pw-") + user).leftJustified(8, u'*');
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
    // Sends every chat request to `server` as the one configured (streaming) provider.
    void useStreamingChatServer(const ScriptedServer &server) {
        AiProviders providers;
        QUrl url = server.url();
        url.setPath(QStringLiteral("/v1/chat/completions"));
        providers.apiConfigs.append({QStringLiteral("sk-test"), url, QStringLiteral("stream-model")});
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

// Drives a window in a UI test (the application's own root, or a host window of the module):
// items by name (the newest screen's), clicks, waiting for screen transitions and for the picture
// to come to rest, screenshots. A test class derives from it next to QObject.
struct WindowDriver {
    // Which items of a name count.
    enum class Seen {
        Visible, // visible ones
        Opaque,  // visible and faded fully in
        Any,     // visible ones, else a hidden one
    };

    QQuickWindow *window = nullptr;
    // What item() counts unless a call says otherwise.
    Seen counted = Seen::Visible;

    // Loads the root window, sized and shown as at start-up, and waits for the home screen.
    void openRoot(AppRig &rig) {
        openRootWindow(rig);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("homeView")), 10000);
        settle();
    }
    // Loads the root window, sized and shown as at start-up, whatever screen it starts on.
    void openRootWindow(AppRig &rig) {
        window = rig.loadRoot();
        QVERIFY(window);
        setWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Keys go to the active window, as a desktop makes a new window active.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // Drives `w`, a window the test loaded itself, once it is on the screen.
    void drive(QQuickWindow *w) {
        window = w;
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // The last item of that name that counts: the newest screen's.
    QQuickItem *item(const QString &name) const { return item(name, counted); }
    QQuickItem *item(const QString &name, Seen seen) const {
        QQuickItem *found = nullptr;
        QQuickItem *hidden = nullptr;
        for (QQuickItem *i : allItems(window)) {
            if (i->objectName() != name)
                continue;
            if (!i->isVisible()) {
                if (!hidden)
                    hidden = i;
            } else if (seen != Seen::Opaque || i->opacity() > 0.99) {
                found = i;
            }
        }
        return found || seen != Seen::Any ? found : hidden;
    }
    QString textOf(const QString &name) const {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Lets the screens' transitions finish and the lists lay out.
    void settle() {
        if (QQuickItem *stack = item(QStringLiteral("stack")))
            QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), 10000);
        QVERIFY(QQuickTest::qWaitForPolish(window));
    }
    // Waits until the picture has stopped changing (entrances, fades and moves have ended): the
    // same image for several frames in a row. False when it still moves after `timeoutMs` (a
    // busy circle never rests).
    bool waitStill(int timeoutMs = 5000) {
        QImage last = window->grabWindow();
        QElapsedTimer unchanged;
        unchanged.start();
        return QTest::qWaitFor(
            [&] {
                const QImage now = window->grabWindow();
                if (now != last) {
                    last = now;
                    unchanged.restart();
                }
                return unchanged.elapsed() >= kStillMs;
            },
            timeoutMs);
    }
    // A click on `name` once it is there and enabled (a click on a disabled one would be lost).
    void click(const QString &name) {
        QTRY_VERIFY2_WITH_TIMEOUT(item(name) && item(name)->isEnabled(), qPrintable(name), 10000);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        clickItem(window, item(name));
    }
    // Waits until no picture in the window is still loading; false when one still is after
    // `timeoutMs`.
    bool waitForPictures(int timeoutMs = 10000) {
        constexpr int kLoading = 2; // QQuickImageBase::Loading
        return QTest::qWaitFor(
            [this] {
                for (QQuickItem *i : allItems(window))
                    if (i->inherits("QQuickImageBase") && i->property("status").toInt() == kLoading)
                        return false;
                return true;
            },
            timeoutMs);
    }
    // A screenshot of the picture at rest (or as it is, when something on it never rests).
    void shot(const QString &name) {
        waitForPictures();
        waitStill(kShotPatienceMs);
        QVERIFY(!screenshot(window, name).isEmpty());
    }
    // A screenshot of the picture as it is now, in the middle of a move.
    void shotAsIs(const QString &name) { QVERIFY(!screenshot(window, name).isEmpty()); }
    // A key pressed and released on the window, as the keyboard sends it to the focused item.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(window, k, modifiers); }
    // The name of the item that holds the keyboard focus.
    QString focusedName() const {
        QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
        return focused ? focused->objectName() : QString();
    }
    // Tab until the item named `name` holds the keyboard focus (at most `limit` presses).
    bool tabTo(const QString &name, int limit = 60) {
        for (int i = 0; i < limit; ++i) {
            if (focusedName() == name)
                return true;
            key(Qt::Key_Tab);
        }
        return focusedName() == name;
    }
    // Two clicks at the place of `name`, `gapMs` apart, as a hand that presses twice: the second
    // lands on whatever is there by then. The gap is the subject, hence a fixed one.
    void doublePress(const QString &name, int gapMs = 50) {
        QTRY_VERIFY2(item(name), qPrintable(name));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        const QPoint at = centreOf(item(name));
        // However late a loaded machine wakes the test after the gap, the two stay a double press.
        QStyleHints *hints = QGuiApplication::styleHints();
        const int interval = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(60000);
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(gapMs);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    }

private:
    // Several frames at 60 Hz: a picture unchanged this long is not in the middle of a move.
    static constexpr qint64 kStillMs = 120;
    // How long a screenshot waits for a picture that may never rest.
    static constexpr int kShotPatienceMs = 1000;
};

} // namespace quillmere::test
