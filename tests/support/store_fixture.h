#pragma once

#include "controllers/auth_controller.h"
#include "controllers/feedback_sink.h"
#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "controllers/todo_template_controller.h"
#include "protocol/http_exchange.h"
#include "protocol/task_server_client.h"
#include "settings/app_settings.h"
#include "support/frame_scheduler.h"
#include "support/navigator.h"
#include "support/undo_center.h"
#include "sync/outbox.h"
#include "sync/sync_status.h"
#include "support/notice_center.h"

#include "rig.h"

#include <memory>

namespace quillmere::test {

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

// The rig's stores layer: the four stores wired to a task server at `baseUrl` (usually a
// LocalTaskServer), with every seam under the test's hand. The stores are created in the
// application's order: session, task, reward, template.
class StoreFixture : public RigSeams {
public:
    explicit StoreFixture(const QUrl &baseUrl);
    ~StoreFixture();

    NoticeCenter notices;
    Navigator navigator{&notices};
    UndoCenter undo{&notices};
    SyncStatus sync;
    RecordingFeedback feedback;
    AppSettings settings;
    std::unique_ptr<TaskServerClient> server;
    // Where the outbox is kept; none (the default): nothing is queued. Set before createStores.
    PreferencesStore *userData = nullptr;

    AuthController *auth = nullptr;
    TodoController *todos = nullptr;
    RewardController *rewards = nullptr;
    TodoTemplateController *templates = nullptr;
    Outbox *outbox = nullptr; // made when userData is set

    Services services();
    // Builds the stores in the application's order (the session store then looks for a token).
    void createStores();
    // The names of the tasks in the task store, in its order (the empty text for none).
    QStringList todoNames() const;

private:
    std::unique_ptr<QObject> m_owner;
};

} // namespace quillmere::test
