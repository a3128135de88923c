#pragma once

#include <utility>

namespace quillmere {

class AppSettings;
class Clock;
class CredentialStore;
class FeedbackSink;
class FrameScheduler;
class Navigator;
class NoticeCenter;
class PreferencesStore;
class RandomSource;
class SyncStatus;
class TaskServerClient;

// What the stores need from the world; production wires the real ones in main, tests their own.
struct Services {
    TaskServerClient *server = nullptr;
    NoticeCenter *notices = nullptr;
    Navigator *navigator = nullptr;
    PreferencesStore *cache = nullptr; // holds "todo_data"
    CredentialStore *credentials = nullptr;
    const Clock *clock = nullptr;
    RandomSource *random = nullptr;
    FrameScheduler *frames = nullptr;
    FeedbackSink *feedback = nullptr;
    AppSettings *settings = nullptr;
    // Whether the server is out of reach and what waits for it; none: nothing is queued.
    SyncStatus *sync = nullptr;
    // Holds the outbox, the user's writes kept for an unreachable server (user data, not cache);
    // none: nothing is queued and a failed write is put back as before.
    PreferencesStore *userData = nullptr;
};

// Starts an operation without waiting for it; it still runs to its end.
template <typename TaskT>
void startDetached(TaskT &&task) {
    [[maybe_unused]] auto detached = std::forward<TaskT>(task);
}

} // namespace quillmere
