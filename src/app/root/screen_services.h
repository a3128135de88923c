#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace quillmere {

class AiHelper;
class AiService;
class AppSettings;
class AuthController;
class Clock;
class CompletionFlow;
class Navigator;
class NoticeCenter;
class RandomSource;
class RewardController;
class SyncStatus;
class TodoController;
class TodoTemplateController;
class UndoCenter;
class VibrationService;

// Everything a screen's view model may work with, in one place. A view model that QML creates
// takes it from the application root (AppServices::screens); a test builds one over its own
// stores and fakes and passes it to the view model's constructor. The clock is always given.
struct ScreenServices {
    AuthController *auth = nullptr;
    TodoController *todos = nullptr;
    RewardController *rewards = nullptr;
    TodoTemplateController *templates = nullptr;
    AiHelper *ai = nullptr;
    AiService *aiService = nullptr; // the chat service set on the settings screen
    NoticeCenter *notices = nullptr;
    Navigator *navigator = nullptr;
    // Deletes that "撤销" can take back; none: deletes are final at once.
    UndoCenter *undo = nullptr;
    // Whether the server is out of reach, what waits for it, what it refused.
    SyncStatus *sync = nullptr;
    AppSettings *settings = nullptr;
    const Clock *clock = nullptr;
    RandomSource *random = nullptr;
    VibrationService *vibration = nullptr;
    CompletionFlow *completion = nullptr;
    QNetworkAccessManager *network = nullptr;
    // The menu's version card: this build's version and where newer ones are published.
    QString version;
    QUrl versionFileUrl;
    QUrl downloadPageUrl;
    // Opens a web address in the user's browser; false when the desktop could not.
    std::function<bool(const QUrl &)> openUrl;
};

} // namespace quillmere
