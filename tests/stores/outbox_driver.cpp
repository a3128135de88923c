// The application's stores on real file seams, as a process that tst_outbox_server starts, kills
// and starts again: the outbox must survive a kill -9 between the writes and the replay.
//
//   outbox_driver SERVER_URL TOKEN CACHE_DIR DATA_DIR MODE
//   MODE prime:   fetch the account (the cache is written), then exit.
//   MODE offline: with the server stopped: the cached list, then every kind of write; prints
//                 "DRIVER state {…}" and "DRIVER ready", then waits to be killed.
//   MODE resume:  the cached list with the waiting changes ("DRIVER state {…}"), then waits for
//                 the server and the replay; "DRIVER synced {…}" once everything was sent.
// Lines for the test start with "DRIVER "; console lines go to standard error.

#include "controllers/auth_controller.h"
#include "controllers/reward_controller.h"
#include "controllers/stores.h"
#include "controllers/todo_controller.h"
#include "controllers/todo_template_controller.h"
#include "protocol/task_server_client.h"
#include "settings/app_settings.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/frame_scheduler.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/random_source.h"
#include "sync/outbox.h"
#include "sync/sync_status.h"
#include "rig.h"
#include "sync.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

#include <cstdio>

using namespace quillmere;

namespace {

// Writes one protocol line and flushes it at once. Stdout into a pipe is usually block-buffered,
// and a process killed by SIGKILL never flushes its buffers, so without the flush the test could
// wait for a line that never comes.
void say(const QByteArray &line) {
    std::fputs(("DRIVER " + line + "\n").constData(), stdout);
    std::fflush(stdout);
}

// Sets no id, so a task built here is new to the store; state() reports it as local only once it
// carries a negative id.
Todo newTodo(const QString &name, qint64 index) {
    Todo t;
    t.name = name;
    t.content = QString();
    t.level = 1;
    t.status = 0;
    t.index = index;
    t.color = QStringLiteral("4294198070");
    return t;
}

// What the screens would show.
QByteArray state(const Stores &stores, const SyncStatus &sync) {
    QJsonArray tasks;
    // An id below zero marks a task the server has not numbered yet. A missing id counts as 0 and
    // so shows as not local.
    for (const auto &t : stores.todos->todos().items())
        tasks.append(QJsonObject{{"name", t->name.value_or(QString())},
                                 {"done", t->isCompleted()},
                                 {"index", t->index.value_or(0)},
                                 {"local", t->id.value_or(0) < 0}});
    QJsonArray templates;
    for (const auto &t : stores.templates->templates().items())
        templates.append(t->name.value_or(QString()));
    QJsonArray tips;
    for (const auto &t : stores.todos->tips().items())
        tips.append(t->content.value_or(QString()));
    QJsonArray items;
    for (const auto &r : stores.rewards->rewardItems().items())
        items.append(r->name.value_or(QString()));
    // Without a focused task the pointer is null and the state carries an empty name instead of
    // leaving the key out.
    const TodoPtr focus = stores.todos->focusTodo();
    const QJsonObject object{
        {"tasks", tasks},
        {"points", stores.todos->points()},
        {"focus", focus ? focus->name.value_or(QString()) : QString()},
        {"templates", templates},
        {"tips", tips},
        {"pool", QJsonArray::fromStringList(stores.rewards->poolRewards())},
        {"items", items},
        {"description", stores.auth->userDescription().toString()},
        {"pending", sync.pendingCount()},
        {"offline", sync.offline()},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Finds the first task with exactly this name, or null. The pointer shares the task with the list,
// so an assignment through it changes the listed task; callers that want to keep the old values
// copy it first.
TodoPtr byName(const Stores &stores, const QString &name) {
    for (const auto &t : stores.todos->todos().items())
        if (t->name == name)
            return t;
    return nullptr;
}

// Returns the exit code, so main can report the reason and leave in one statement.
int fail(const char *why) {
    say(QByteArray("failed ") + why);
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name is the first entry, so five real arguments make six.
    if (args.size() != 6)
        return fail("usage: SERVER_URL TOKEN CACHE_DIR DATA_DIR MODE");
    // Keeps the application's console lines off standard output, which carries the protocol lines.
    setConsoleSink([](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    const QString mode = args.at(5);

    QNetworkAccessManager network;
    FileCacheStore cache(args.at(3));
    FileCacheStore userData(args.at(4));
    InMemoryCredentialStore credentials;
    // The token must be in place before the stores are created, since the wait for the login
    // further down depends on it.
    credentials.values.insert(AuthController::kTokenKey, args.at(2));
    ManualClock clock(test::kRigNowMicros);
    Mt19937Random random(7);
    NoticeCenter notices;
    Navigator navigator(&notices);
    SyncStatus sync;
    AppSettings settings;
    settings.init(nullptr);
    // The client needs a token source before the controller that owns the token exists, and that
    // controller is built from services that include the client. The lambda holds this pointer by
    // reference, so it gives an empty token until the pointer is set after Stores::create.
    AuthController *authPtr = nullptr;
    TaskServerClient server(&network, QUrl(args.at(1)), [&authPtr] { return authPtr ? authPtr->token() : QString(); });
    HttpLimits limits;
    // Short limits keep a request without an answer from using up the waits below: 5 seconds at
    // most against the 30 seconds given to the replay.
    limits.idle = std::chrono::milliseconds(3000);
    limits.total = std::chrono::milliseconds(5000);
    server.setLimits(limits);

    // Holds plain pointers to the locals above, so those must outlive the stores.
    Services services;
    services.server = &server;
    services.notices = &notices;
    services.navigator = &navigator;
    services.cache = &cache;
    services.credentials = &credentials;
    services.clock = &clock;
    services.random = &random;
    services.frames = &FrameScheduler::eventLoop();
    services.settings = &settings;
    services.sync = &sync;
    services.userData = &userData;
    // Declared after the objects the services point to. Locals are destroyed in reverse order, so
    // whatever this object owns goes before the things it uses.
    QObject owner;
    const Stores stores = Stores::create(services, &owner);
    authPtr = stores.auth;
    // The wait runs the event loop, which the login needs to complete; it ends as soon as the
    // login is there.
    if (!QTest::qWaitFor([&] { return stores.auth->isLoggedIn(); }, 5000))
        return fail("not logged in");

    if (mode == QLatin1String("prime")) {
        // The state line comes out even when nothing was fetched; only the exit code and the extra
        // "failed" line tell the two cases apart.
        test::sync(stores.todos->fetchAllTodos());
        say("state " + state(stores, sync));
        return stores.todos->todos().isEmpty() ? fail("nothing fetched") : 0;
    }

    test::sync(stores.todos->fetchLocal());
    if (mode == QLatin1String("resume")) {
        say("state " + state(stores, sync));
        bool sent = false;
        // Connected before the fetch starts, so a signal sent early in the replay is not missed.
        // The flag stays set once raised.
        QObject::connect(&sync, &SyncStatus::allSent, [&sent] { sent = true; });
        startDetached(stores.todos->fetchAllTodos());
        // The signal alone is not enough: the queue must also be empty and the status online at
        // the same moment. Thirty seconds leave the test time to start the server again.
        if (!QTest::qWaitFor([&] { return sent && sync.pendingCount() == 0 && !sync.offline(); }, 30000))
            return fail("not synced");
        // The fetch that follows a replay: the server's own ids and balance.
        const auto fetched = [&] {
            // This task was created offline and had a negative id. A positive one shows that the
            // list now comes from the server and not from the waiting changes.
            const TodoPtr first = byName(stores, QStringLiteral("甲（改）"));
            return first && first->id.value_or(-1) > 0;
        };
        if (!QTest::qWaitFor(fetched, 5000))
            return fail("no fetch after the replay");
        QTest::qWait(300);
        say("synced " + state(stores, sync));
        return 0;
    }
    if (mode != QLatin1String("offline"))
        return fail("unknown mode");

    // The attempt to reach the server is what settles the offline status checked next. An answer
    // here would mean that the writes below do not test the queue.
    test::sync(stores.todos->fetchAllTodos());
    if (!sync.offline())
        return fail("the server answered");
    // Every kind of write, in the order a user might make them.
    const std::optional<QList<TodoPtr>> made = test::sync(stores.todos->createTodos(
        {newTodo(QStringLiteral("甲"), 10), newTodo(QStringLiteral("乙"), 11), newTodo(QStringLiteral("丙"), 12)}));
    if (!made || made->size() != 3)
        return fail("create");
    // The edit works on a copy, so the listed task keeps its old name until updateTodo is given
    // the new version.
    auto edited = std::make_shared<Todo>(*byName(stores, QStringLiteral("甲")));
    edited->name = QStringLiteral("甲（改）");
    edited->subtasks = QList<Subtask>{Subtask{}};
    edited->subtasks->first().content = QStringLiteral("第一步");
    if (!test::sync(stores.todos->updateTodo(edited)))
        return fail("edit");
    // Completing a task is an ordinary update whose copy has a completion time.
    auto done = std::make_shared<Todo>(*byName(stores, QStringLiteral("乙")));
    done->completeTime = DateTime::nowUtc(clock);
    if (!test::sync(stores.todos->updateTodo(done)))
        return fail("complete");
    test::sync(stores.todos->smallReward(nullptr, false));
    // This task exists only as a waiting creation, so the deletion names an id the server has
    // never seen.
    if (!test::sync(stores.todos->deleteTodo(*byName(stores, QStringLiteral("丙"))->id)))
        return fail("delete");
    // No write here creates this task, so it has to come from the cached list that an earlier
    // prime run left. Its id is read together with the local id of the edited task.
    const qint64 oldId = *byName(stores, QStringLiteral("旧"))->id;
    const qint64 firstId = *byName(stores, QStringLiteral("甲（改）"))->id;
    // The listed tasks get their new positions by hand, and updateIndex then receives the same
    // pairs: the old task at 2, the edited one at 1.
    byName(stores, QStringLiteral("旧"))->index = 2;
    byName(stores, QStringLiteral("甲（改）"))->index = 1;
    if (!test::sync(stores.todos->updateIndex({{oldId, 2}, {firstId, 1}})))
        return fail("reorder");
    if (!test::sync(stores.todos->setFocusTodo(firstId)))
        return fail("focus");
    TodoTemplate tmpl;
    tmpl.name = QStringLiteral("模板一");
    tmpl.content = QString();
    tmpl.index = 0;
    tmpl.color = QStringLiteral("4294198070");
    if (!test::sync(stores.templates->addTemplate(tmpl)))
        return fail("template");
    Tip tip;
    tip.content = QStringLiteral("离线小贴士");
    tip.confirmation = QStringLiteral("好");
    QList<std::shared_ptr<Tip>> tips{std::make_shared<Tip>(tip)};
    // state() reads the tips from the task store while the write goes through the reward store, so
    // the shown list is filled here first.
    stores.todos->tips().replaceAll(tips);
    if (!test::sync(stores.rewards->setTips({tip})))
        return fail("tips");
    if (!test::sync(stores.rewards->createOrUpdateRewardPool({QStringLiteral("奖品A"), QStringLiteral("奖品B")})))
        return fail("pool");
    if (!test::sync(stores.auth->updateUserDescription(QStringLiteral("离线简介"))))
        return fail("description");
    if (!test::sync(stores.rewards->createRewardItem(QStringLiteral("奖品A"))))
        return fail("prize");
    // The state must come before "ready": the test may kill the process as soon as it reads that
    // word.
    say("state " + state(stores, sync));
    say("ready");
    return app.exec(); // until killed
}
