#pragma once

#include "controllers/services.h"
#include "desktop_appearance.h"
#include "feedback/app_feedback.h"
#include "feedback/confetti.h"
#include "feedback/point_animation.h"
#include "feedback/sound_service.h"
#include "settings/app_settings.h"
#include "settings/installation_config.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/undo_center.h"
#include "sync/sync_status.h"
#include "closed_screen_memory.h"
#include "completion_flow.h"
#include "screen_services.h"
#include "window_frame_scheduler.h"

#include <QObject>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QQmlEngine;
class QQuickWindow;

namespace quillmere {

class Outbox;
class AiHelper;
class AiService;
class AppRootState;
class AuthController;
class Clock;
class CredentialStore;
class PreferencesStore;
class RandomSource;
class RewardController;
class TaskServerClient;
class TodoController;
class TodoTemplateController;

// The world the application runs against: main() passes the desktop's, tests their fakes
// (tests/support/app_rig.h). Everything pointed to must outlive the AppServices built on it.
struct AppSeams {
    InstallationConfig installation; // the task server base URL, chat providers, update URLs
    QNetworkAccessManager *network = nullptr;
    const Clock *clock = nullptr;
    RandomSource *random = nullptr;
    PreferencesStore *cache = nullptr;       // the local copy of the account
    CredentialStore *credentials = nullptr;  // the session token and the chat keys
    PreferencesStore *preferences = nullptr; // the user's settings
    SoundPlayer *sound = nullptr;            // plays the reward sound
    // Where praise goes; none: the window's own count-up, sound and confetti.
    FeedbackSink *feedback = nullptr;
    // Opens a web address the desktop's default way (the user's browser); none: nothing opens.
    std::function<bool(const QUrl &)> openUrl;
    // The user's data that is not cache: the outbox of writes kept for an unreachable server;
    // none: nothing is queued, a failed write is put back.
    PreferencesStore *userData = nullptr;
};

// The one composition root: builds the settings, notices, navigation, the window's feedback,
// the four stores in their fixed order and the chat-completion client from one set of seams.
// QML reaches all of it through the engine it is attached to: the singletons of
// "Quillmere.Core" and every view model (AppViewModel) read this object.
class AppServices : public QObject {
    Q_OBJECT

public:
    explicit AppServices(const AppSeams &seams, QObject *parent = nullptr);
    ~AppServices() override;

    // The root that `engine` was attached to, or nullptr.
    static AppServices *of(const QQmlEngine *engine);
    // The root of the QML engine that created `qmlObject`, or nullptr outside QML.
    static AppServices *of(const QObject *qmlObject);

    // Tells QML that C++ owns `object` (no-op for nullptr).
    static void keepOwnership(QObject *object);
    // Registers the "Quillmere.Core" singletons; each engine gets the objects of its own root.
    // Once per process, before the first engine loads.
    static void registerQmlTypes();
    // Makes this root the one that the screens of `engine` use, and gives back the memory of
    // the screens that close. Call before loading QML.
    void attachEngine(QQmlEngine &engine);
    // Ties after-frame work to the window and shows the root screen.
    void attachWindow(QQuickWindow *window);

    AuthController *auth() const { return m_auth; }
    TodoController *todos() const { return m_todos; }
    RewardController *rewards() const { return m_rewards; }
    TodoTemplateController *templates() const { return m_templates; }
    AiHelper *ai() const { return m_ai; }
    AiService *aiService() const { return m_aiService; }
    AppRootState *root() const { return m_root; }
    CompletionFlow *completion() const { return m_completion; }
    // What the screens' view models work with (AppViewModel).
    ScreenServices screens();
    TaskServerClient *server() const { return m_server.get(); }
    NoticeCenter *notices() { return &m_notices; }
    Navigator *navigator() { return &m_navigator; }
    UndoCenter *undo() { return &m_undo; }
    SyncStatus *sync() { return &m_sync; }
    // None without a userData seam.
    Outbox *outbox() const { return m_outbox; }
    AppSettings *settings() { return &m_settings; }
    const Clock *clock() const { return m_seams.clock; }
    RandomSource *random() const { return m_seams.random; }
    const InstallationConfig &installation() const { return m_seams.installation; }
    // The network every request of the application goes through.
    QNetworkAccessManager *network() const { return m_seams.network; }
    // Opens `url` in the user's browser; false when the desktop could not.
    bool openUrl(const QUrl &url) const { return m_seams.openUrl && m_seams.openUrl(url); }
    FeedbackSink *feedback() const { return m_seams.feedback ? m_seams.feedback : m_ownFeedback.get(); }
    PointAnimation *pointAnimation() { return &m_pointAnimation; }
    SoundService *sound() { return &m_sound; }
    VibrationService *vibration() { return &m_vibration; }
    ConfettiController *confetti() { return &m_confetti; }
    DesktopAppearance *desktop() { return &m_desktop; }
    ClosedScreenMemory *closedScreens() { return &m_closedScreens; }

private:
    AppSeams m_seams;
    AppSettings m_settings;
    NoticeCenter m_notices;
    Navigator m_navigator{&m_notices};
    UndoCenter m_undo{&m_notices};
    SyncStatus m_sync;
    Outbox *m_outbox = nullptr;
    WindowFrameScheduler m_frames;
    ClosedScreenMemory m_closedScreens;
    NoVibrator m_noVibrator;
    VibrationService m_vibration{&m_settings, &m_noVibrator};
    SoundService m_sound;
    PointAnimation m_pointAnimation{nullptr};
    ConfettiController m_confetti;
    std::unique_ptr<AppFeedback> m_ownFeedback;
    DesktopAppearance m_desktop;
    std::unique_ptr<TaskServerClient> m_server;
    AuthController *m_auth = nullptr;
    TodoController *m_todos = nullptr;
    RewardController *m_rewards = nullptr;
    TodoTemplateController *m_templates = nullptr;
    AiHelper *m_ai = nullptr;
    AiService *m_aiService = nullptr;
    AppRootState *m_root = nullptr;
    QmlRatingDialogHost m_ratingDialogs;
    CompletionFlow *m_completion = nullptr;
};

// For the singletons' create(): the object `getter` gives of the root attached to `engine`,
// owned by that root (the engine must not delete it); nullptr when no root is attached.
template <typename Getter>
auto *qmlRootMember(QQmlEngine *engine, Getter getter) {
    AppServices *app = AppServices::of(engine);
    auto *object = app ? std::invoke(getter, app) : nullptr;
    AppServices::keepOwnership(object);
    return object;
}

} // namespace quillmere
