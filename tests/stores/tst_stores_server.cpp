// The four stores against a real quillmere-server on loopback with a fresh database.
#include "store_fixture.h"
#include "support/app_error.h"
#include "support/console.h"
#include "sync.h"

#include <QThreadPool>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

// Drives the session, task, reward and template stores through real HTTP round trips and checks
// what each call leaves behind in the lists, the cache, the saved credentials, the notices and the
// screens. One server process, started before the first test, is shared by nearly all tests, so
// accounts pile up in its database and user names must stay unique across the class. Most tests
// begin with newAccount, which gives them a new client fixture and a new logged-in user. A second
// fixture inside a test stands for another client or a restart, and its storage is filled before
// createStores, because that call starts the session look-up. A refetch after a change tells
// whether the server holds the same state as the local list.
class TestStoresServer : public QObject {
    Q_OBJECT

    LocalTaskServer server;
    // Null between tests: newAccount fills it and cleanup empties it. Declared after the server,
    // so it is destroyed before the server is.
    std::unique_ptr<StoreFixture> fx;
    // Never reset, because the accounts of earlier tests are still in the shared database. The
    // first account is user1, the next user2. The fixed names used further down must not take this
    // form.
    int userCounter = 0;

    // A new account, registered and logged in through the session store.
    void newAccount() {
        fx = std::make_unique<StoreFixture>(server.url());
        fx->createStores();
        const QString name = QStringLiteral("user%1").arg(++userCounter);
        QVERIFY(sync(fx->auth->registerUser(name, QStringLiteral("pw-") + name)));
        QVERIFY(sync(fx->auth->login(name, QStringLiteral("pw-") + name)));
        QVERIFY(fx->auth->isLoggedIn());
        // The fetch fills the current user and the cache, which tests rely on right after
        // newAccount. A failed fetch shows up as a notice, so the empty history checked next is
        // what proves that it worked.
        sync(fx->todos->fetchAllTodos());
        QVERIFY(fx->notices.history().isEmpty());
    }

    // Leaves id, owner and createTime unassigned: they have to come back from the server once the
    // task is created.
    static Todo newTodo(const QString &name, qint64 index, qint64 status = 0) {
        Todo t;
        t.name = name;
        t.content = QString();
        t.level = 1;
        t.status = status;
        t.index = index;
        t.color = QStringLiteral("4294198070");
        return t;
    }

private slots:
    void initTestCase() {
        // Tested first so that a missing binary gives its own message. When initTestCase fails, Qt
        // Test runs none of the test functions.
        QVERIFY2(QFile::exists(LocalTaskServer::binaryPath()), "quillmere-server is not built");
        QVERIFY(server.start());
    }

    // Runs after each test function, a failed one included, so no client outlives its test while
    // the server keeps running.
    void cleanup() { fx.reset(); }

    void newAccountBundle() {
        newAccount();
        QCOMPARE(fx->todos->todos().size(), 0);
        QCOMPARE(fx->todos->points(), 0);
        // -1 means no focus, both in the store and in the user record checked below.
        QCOMPARE(fx->todos->focusTodoId(), -1);
        QVERIFY(fx->todos->currentUser());
        QCOMPARE(fx->todos->currentUser()->focusItemId, -1);
        QCOMPARE(fx->credentials.values.value(QStringLiteral("token")), fx->auth->token());
        QVERIFY(fx->cache.getString(QStringLiteral("todo_data")));
        // A plain search over the whole cached text, so a password field at any depth fails the
        // test. The test passwords themselves, such as pw-user1, do not contain the word.
        QVERIFY(!fx->cache.getString(QStringLiteral("todo_data"))->contains(QStringLiteral("password")));
    }

    void registrationAndLoginRefusals() {
        newAccount();
        // userCounter still holds the number newAccount used, so this name is taken. The different
        // password shows that the name alone causes the refusal.
        QVERIFY(!sync(fx->auth->registerUser(QStringLiteral("user%1").arg(userCounter), QStringLiteral("x"))));
        // A separate client is needed because fx is already logged in, and its isLoggedIn could
        // not show that a login was refused.
        StoreFixture other(server.url());
        other.createStores();
        QVERIFY(!sync(other.auth->login(QStringLiteral("user%1").arg(userCounter), QStringLiteral("wrong"))));
        QVERIFY(!other.auth->isLoggedIn());
        QVERIFY(other.credentials.values.isEmpty());
    }

    void tasksCreateUpdateDeleteAndRefetch() {
        newAccount();
        QVERIFY(sync(fx->todos->createTodo({newTodo(QStringLiteral("📚 读书"), 1), newTodo(QStringLiteral("跑步"), 2),
                                            newTodo(QStringLiteral("later"), 3, 1)})));
        QCOMPARE(fx->todoNames(), (QStringList{"📚 读书", "跑步", "later"}));
        // No refetch has happened yet, so createTodo itself must have put the values set by the
        // server into the list.
        for (const auto &t : fx->todos->todos().items())
            QVERIFY(t->id && t->owner && t->createTime);

        // Edits a copy. The list holds shared pointers, so changing the task in place would alter
        // the store before the server had accepted anything.
        auto edited = std::make_shared<Todo>(*fx->todos->todos().at(1));
        edited->name = QStringLiteral("慢跑");
        edited->subtasks = QList<Subtask>{Subtask{std::nullopt, QStringLiteral("穿鞋"), false, std::nullopt}};
        QVERIFY(sync(fx->todos->updateTodo(edited)));
        QCOMPARE(fx->todos->todos().at(1), edited); // the very object replaces the old one

        // The id is copied out first, because it is needed again after the task has left the list.
        const qint64 doomed = *fx->todos->todos().at(0)->id;
        QVERIFY(sync(fx->todos->deleteTodo(doomed)));
        QCOMPARE(fx->todoNames(), (QStringList{"慢跑", "later"}));

        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todoNames(), (QStringList{"慢跑", "later"}));
        QCOMPARE(fx->todos->todos().at(0)->subtasks->at(0).content, QStringLiteral("穿鞋"));
        QVERIFY(!sync(fx->todos->deleteTodo(doomed))); // already gone: 404
    }

    // A refetch replaces every task object; a long list it replaces is freed on a pool thread.
    // A task still held elsewhere stays whole, and the rest of the old list is let go.
    void aRefetchKeepsHeldTasksWholeAndLetsTheRestGo() {
        newAccount();
        QList<Todo> many;
        for (int i = 0; i < 1200; ++i)
            many.append(newTodo(QStringLiteral("任务 %1").arg(i), i));
        QVERIFY(sync(fx->todos->createTodo(many)));
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->todos().size(), 1200);

        TodoPtr held = fx->todos->todos().at(7);
        // A copy by value, so that a later change to the held object itself would show up in the
        // comparison below.
        const Todo heldValue = *held;
        // A weak pointer watches the neighbouring task without keeping it alive, unlike held.
        const std::weak_ptr<Todo> dropped = fx->todos->todos().at(8);
        sync(fx->todos->fetchAllTodos());
        // Old tasks may still be in the middle of being freed on a pool thread; without this wait
        // the expiry checks below would race with it.
        QThreadPool::globalInstance()->waitForDone();

        // The pointers must differ while the values agree: position 7 now has a new object with
        // the same content.
        QVERIFY(fx->todos->todos().at(7) != held);
        QCOMPARE(*fx->todos->todos().at(7), heldValue);
        QCOMPARE(*held, heldValue);
        // Once the held task goes too, nothing of the old list is left.
        const std::weak_ptr<Todo> heldWeak = held;
        held.reset();
        // Expires only if held was the last owner, so this fails if the store or a pool job still
        // keeps a reference.
        QVERIFY(heldWeak.expired());
        QVERIFY(dropped.expired());
    }

    void focusIndicesAndCompletion() {
        newAccount();
        QVERIFY(sync(fx->todos->createTodo({newTodo(QStringLiteral("a"), 1), newTodo(QStringLiteral("b"), 2)})));
        const qint64 a = *fx->todos->todos().at(0)->id;
        const qint64 b = *fx->todos->todos().at(1)->id;

        QVERIFY(sync(fx->todos->setFocusTodo(b)));
        // Setting the focus must also give the task a start time, without a refetch.
        QVERIFY(fx->todos->focusTodo()->startTime);
        // Swaps the two positions: a goes from 1 to 2 and b from 2 to 1.
        QVERIFY(sync(fx->todos->updateIndex({{a, 2}, {b, 1}})));
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->focusTodoId(), b);
        // Either task may come first in the list, so the expected index is picked by id: 2 for a,
        // 1 for b.
        QCOMPARE(fx->todos->todos().at(0)->index, fx->todos->todos().at(0)->id == a ? 2 : 1);

        // Completing the task in focus: the next bundle has no focus on it.
        auto done = std::make_shared<Todo>(*fx->todos->focusTodo());
        // Completion has no call of its own here: it is an ordinary update of a copy with
        // completeTime set.
        done->completeTime = DateTime::nowLocal(Clock::system());
        done->level = 3;
        QVERIFY(sync(fx->todos->updateTodo(done)));
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->focusTodoId(), -1);
        // Completed tasks come from a request of their own and are returned by value. The level of
        // 3 proves that the update reached the server.
        const QList<Todo> completed = sync(fx->todos->getCompletedTodos());
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().id, b);
        QCOMPARE(completed.first().level, 3);

        QVERIFY(!sync(fx->todos->setFocusTodo(987654))); // not one of this user's tasks
        // Clearing the focus is accepted even though no task is in focus at this point.
        QVERIFY(sync(fx->todos->setFocusTodo(-1)));
    }

    void pointsRewardsPoolAndTips() {
        newAccount();
        // addPoints gives an optional. An empty one becomes -1, which cannot equal 1520, so the
        // comparison fails instead of reading a missing value.
        QCOMPARE(sync(fx->rewards->addPoints(1520)).value_or(-1), 1520);
        QCOMPARE(sync(fx->rewards->deductPoints(520)), 1000);
        QCOMPARE(fx->todos->points(), 1000);
        try {
            // Asks for 5000 from a balance of 1000. The refusal arrives as an exception, so the
            // line after it is reached only if the deduction went through.
            sync(fx->rewards->deductPoints(5000));
            QFAIL("deducted more than the balance");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), QStringLiteral("Insufficient points"));
        }
        // The refused deduction must not have touched the local balance either.
        QCOMPARE(fx->todos->points(), 1000);

        QVERIFY(sync(fx->rewards->createRewardItem(QStringLiteral("奶茶"))));
        QCOMPARE(fx->rewards->rewardItems().size(), 1);
        QCOMPARE(fx->rewards->rewardItems().at(0)->level, 0);
        sync(fx->rewards->deleteRewardItem(*fx->rewards->rewardItems().at(0)->id));
        QCOMPARE(fx->rewards->rewardItems().size(), 0);

        QVERIFY(sync(fx->rewards->createOrUpdateRewardPool({QStringLiteral("电影"), QStringLiteral("散步")})));
        QCOMPARE(fx->rewards->poolRewards(), (QStringList{"电影", "散步"}));
        // A second save replaces the pool instead of adding to it: two rewards before, one after.
        sync(fx->rewards->createOrUpdateRewardPool({QStringLiteral("睡懒觉")}));
        QCOMPARE(fx->rewards->poolRewards(), QStringList{QStringLiteral("睡懒觉")});

        const QList<Tip> tips{Tip{QStringLiteral("先做五分钟"), QStringLiteral("好的")}};
        QVERIFY(sync(fx->rewards->setTips(tips)));
        // An empty list is a valid save. The tip is stored, cleared and stored again, so the later
        // count is 1; saves that piled up would give 2.
        QVERIFY(sync(fx->rewards->setTips({})));
        QVERIFY(sync(fx->rewards->setTips(tips)));

        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->points(), 1000);
        QCOMPARE(fx->todos->tips().size(), 1);
        QCOMPARE(fx->rewards->poolRewards(), QStringList{QStringLiteral("睡懒觉")});
    }

    void templates() {
        newAccount();
        for (const char *name : {"one", "two", "three"}) {
            TodoTemplate t;
            t.name = QString::fromLatin1(name);
            t.subtasks = {QStringLiteral("步骤")};
            sync(fx->templates->addTemplate(t));
        }
        // Reads the names in list order. It dereferences each name, so every template in the list
        // must have one.
        auto order = [this] {
            QStringList out;
            for (const auto &t : fx->templates->templates().items())
                out << *t->name;
            return out;
        };
        QCOMPARE(order(), (QStringList{"one", "two", "three"}));

        TodoTemplate changed = *fx->templates->templates().at(1);
        changed.name = QStringLiteral("二");
        sync(fx->templates->updateTemplate(*changed.id, changed));
        QCOMPARE(order(), (QStringList{"one", "二", "three"}));

        QList<qint64> ids;
        // Prepending reverses the order: one, 二, three gives the ids of three, 二, one.
        for (const auto &t : fx->templates->templates().items())
            ids.prepend(*t->id);
        sync(fx->templates->reorderTemplates(ids));
        // Loads the list again so that the order compared is the one the server stored, not just a
        // local rearrangement.
        sync(fx->templates->loadTemplates());
        QCOMPARE(order(), (QStringList{"three", "二", "one"}));

        // After the reversal the first id belongs to "three", so 二 and one remain.
        sync(fx->templates->deleteTemplate(ids.first()));
        QCOMPARE(order(), (QStringList{"二", "one"}));
        sync(fx->todos->fetchAllTodos()); // the bundle carries them in the same order
        QCOMPARE(order(), (QStringList{"二", "one"}));
    }

    void descriptionAndLogout() {
        newAccount();
        QVERIFY(sync(fx->auth->updateUserDescription(QStringLiteral("爱拖延的人"))));
        // The session store sends the change, yet the user held by the task store must show it at
        // once.
        QCOMPARE(fx->todos->currentUser()->userDescription, QStringLiteral("爱拖延的人"));
        QVERIFY(sync(fx->todos->createTodo({newTodo(QStringLiteral("a"), 1)})));
        sync(fx->rewards->addPoints(300));
        sync(fx->rewards->createOrUpdateRewardPool({QStringLiteral("电影")}));
        TodoTemplate t;
        t.name = QStringLiteral("tpl");
        sync(fx->templates->addTemplate(t));
        sync(fx->todos->fetchAllTodos());
        // By now there is a task, a focus, points, a reward pool and a template, so the empty
        // values after logout show that something was really cleared.
        QVERIFY(sync(fx->todos->setFocusTodo(*fx->todos->todos().at(0)->id)));

        // Copied before logout, which empties the store's own token.
        const QString oldToken = fx->auth->token();
        sync(fx->auth->logout());
        QVERIFY(!fx->auth->isLoggedIn());
        QVERIFY(fx->auth->token().isEmpty());
        // The server forgot the session too: the old token opens nothing anywhere.
        HttpRequest withOldToken;
        withOldToken.method = "GET";
        withOldToken.url = QUrl(server.url().toString() + QStringLiteral("/FocusItem"));
        withOldToken.bearerToken = oldToken;
        // Repeats the request until it gets 401, so the test does not depend on the server having
        // dropped the session by the moment logout returns.
        QTRY_COMPARE(sync(exchange(fx->network, withOldToken)).status, 401);
        QVERIFY(!fx->credentials.values.contains(QStringLiteral("token")));
        QCOMPARE(fx->todos->todos().size(), 0);
        QCOMPARE(fx->todos->focusTodoId(), -1);
        QCOMPARE(fx->todos->points(), 0);
        QCOMPARE(fx->todos->tips().size(), 0);
        QVERIFY(!fx->todos->currentUser());
        QVERIFY(!fx->cache.getString(QStringLiteral("todo_data")));
        QCOMPARE(fx->rewards->rewardItems().size(), 0);
        QVERIFY(!fx->rewards->hasRewardPool());
        QCOMPARE(fx->templates->templates().size(), 0);
        // Exactly one screen is left, so there is nothing to go back to from the login screen.
        QCOMPARE(fx->navigator.screens(), QStringList{QStringLiteral("LoginView")});

        // The old token no longer opens the account's data for this client.
        ConsoleCapture console;
        sync(fx->todos->fetchAllTodos());
        QVERIFY(console.contains(QStringLiteral("Error fetching data: Exception: Failed to load data")));
        // With nobody logged in, a failed fetch gives the general network notice, not the expiry
        // notice that ends a running session.
        QCOMPARE(fx->notices.text(), QStringLiteral("网络连接失败"));
    }

    void savedSessionIsRestoredAtStart() {
        newAccount();
        const QString token = fx->auth->token();
        StoreFixture restarted(server.url());
        // Must be in place before createStores, or the look-up would find nothing.
        restarted.credentials.values.insert(QStringLiteral("token"), token);
        restarted.createStores(); // registering the session store starts the look-up
        // The look-up finishes through the event loop, so the state is polled instead of read
        // once.
        QTRY_VERIFY(restarted.auth->isLoggedIn());
        QCOMPARE(restarted.auth->token(), token);
        sync(restarted.todos->fetchAllTodos());
        QVERIFY(restarted.notices.history().isEmpty());
        QVERIFY(restarted.todos->currentUser());

        StoreFixture fresh(server.url());
        fresh.createStores();
        QCoreApplication::processEvents();
        QVERIFY(!fresh.auth->isLoggedIn());
    }

    void cachedAccountShowsBeforeTheServer() {
        newAccount();
        QVERIFY(sync(fx->todos->createTodo({newTodo(QStringLiteral("cached"), 1)})));
        sync(fx->todos->fetchAllTodos());
        // Taken from a real fetch, because fetchLocal accepts a cache only if it belongs to the
        // current session.
        const QString cache = *fx->cache.getString(QStringLiteral("todo_data"));

        // A later start of the same session: its token comes from the keychain.
        StoreFixture next(ScriptedServerlessUrl());
        next.cache.setString(QStringLiteral("todo_data"), cache);
        next.credentials.values.insert(QStringLiteral("token"), fx->auth->token());
        next.createStores();
        // The session has to be restored before fetchLocal runs, since the cache is matched
        // against it. No server is reachable here, so the task shown below can only come from the
        // cache.
        QTRY_VERIFY(next.auth->isLoggedIn());
        ConsoleCapture console;
        sync(next.todos->fetchLocal());
        QCOMPARE(next.todos->todos().size(), 1);
        QCOMPARE(next.todos->todos().at(0)->name, QStringLiteral("cached"));
        // Only the first two lines are compared; anything logged after them is left open.
        QCOMPARE(console.lines().mid(0, 2), (QStringList{QStringLiteral("fetch local success"),
                                                         QStringLiteral("Loaded initial data from local storage")}));

        StoreFixture empty(ScriptedServerlessUrl());
        empty.cache.setString(QStringLiteral("todo_data"), QString());
        empty.createStores();
        // Drops the lines captured from the first client, which would otherwise fail the emptiness
        // check below.
        console.clear();
        sync(empty.todos->fetchLocal());
        QVERIFY(console.lines().isEmpty());
    }

    void aSecondAccountNeverSeesTheFirstAccountsCache() {
        // The first user's session was not kept (no keychain); the cache of their account is.
        newAccount();
        QVERIFY(sync(fx->todos->createTodo({newTodo(QStringLiteral("first user's task"), 1)})));
        sync(fx->todos->fetchAllTodos());
        const QString firstCache = *fx->cache.getString(QStringLiteral("todo_data"));

        StoreFixture second(server.url());
        // Places the first user's cache in the second client's storage, as if both used the same
        // device.
        second.cache.setString(QStringLiteral("todo_data"), firstCache);
        second.createStores();
        QVERIFY(sync(second.auth->registerUser(QStringLiteral("second"), QStringLiteral("pw-second"))));
        QVERIFY(sync(second.auth->login(QStringLiteral("second"), QStringLiteral("pw-second"))));
        ConsoleCapture console;
        sync(second.todos->fetchLocal());
        QCOMPARE(second.todos->todos().size(), 0);
        QVERIFY(!second.todos->currentUser());
        QVERIFY(console.contains(QStringLiteral("Ignored a local cache that belongs to another session")));
        QVERIFY(!second.cache.getString(QStringLiteral("todo_data"))); // and it is gone

        // A cache from before caches named their session is nobody's either.
        second.cache.setString(QStringLiteral("todo_data"), firstCache.mid(firstCache.indexOf(QLatin1Char('\n')) + 1));
        sync(second.todos->fetchLocal());
        QCOMPARE(second.todos->todos().size(), 0);
    }

    void answersOfAnEndedSessionAreDropped() {
        newAccount();
        QVERIFY(sync(fx->todos->createTodo({newTodo(QStringLiteral("first user's task"), 1)})));
        // Registered ahead of time, so that only a logout and a login lie between sending the
        // requests below and reading their answers. Registering does not change who is logged in.
        QVERIFY(sync(fx->auth->registerUser(QStringLiteral("next-user"), QStringLiteral("pw-next-user"))));

        // The fetch is on its way when the user logs out and the next one logs in.
        auto fetch = fx->todos->fetchAllTodos();
        // Neither call is awaited here. Both belong to the first session and are collected only
        // after the next user has logged in.
        auto create = fx->todos->createTodo({newTodo(QStringLiteral("late"), 2)});
        sync(fx->auth->logout());
        QVERIFY(sync(fx->auth->login(QStringLiteral("next-user"), QStringLiteral("pw-next-user"))));
        sync(std::move(fetch));
        // Reports failure whatever the server did with the request, because the session that sent
        // it has ended.
        QVERIFY(!sync(std::move(create)));
        QCOMPARE(fx->todos->todos().size(), 0);
        QVERIFY(!fx->todos->currentUser());
        // A late answer must not reach the cache either, or the next start could show another
        // user's data.
        QVERIFY(!fx->cache.getString(QStringLiteral("todo_data")));

        // The new session's own answers are applied.
        sync(fx->todos->fetchAllTodos());
        QCOMPARE(fx->todos->currentUser()->name, QStringLiteral("next-user"));
        QCOMPARE(fx->todos->todos().size(), 0);
    }

    void anExpiredSessionEndsAtTheLoginScreen() {
        // A server whose sessions last two seconds.
        LocalTaskServer shortLived;
        // The lifetime is fixed when a server starts, so this test runs its own; on the shared one
        // the sessions of other tests would expire too.
        QVERIFY(shortLived.start({QStringLiteral("--token-lifetime"), QStringLiteral("2s")}));
        StoreFixture client(shortLived.url());
        client.createStores();
        QVERIFY(sync(client.auth->registerUser(QStringLiteral("brief"), QStringLiteral("pw-brief"))));
        QVERIFY(sync(client.auth->login(QStringLiteral("brief"), QStringLiteral("pw-brief"))));
        sync(client.todos->fetchAllTodos());
        QVERIFY(client.cache.getString(QStringLiteral("todo_data")));
        // Sets a different screen first, so that finding LoginView later proves that the expiry
        // moved the client there.
        client.navigator.replaceAll(QStringLiteral("HomeView"));
        // Asked aside, so that the client sees the expiry only with its own next request.
        QTRY_COMPARE_WITH_TIMEOUT(httpStatus(shortLived.url(), QStringLiteral("/FocusItem/getmydataV2?TodayStr=20261214"),
                                             client.auth->token()),
                                  401, 15000);

        ConsoleCapture console;
        // This single request has to do everything checked below: end the session, clear the data
        // and change the screen.
        sync(client.todos->fetchAllTodos());
        QVERIFY(!client.auth->isLoggedIn());
        QVERIFY(client.auth->token().isEmpty());
        // Removal from the credential store may finish later than the fetch, so it is polled,
        // while the token in memory must already be empty.
        QTRY_VERIFY(!client.credentials.values.contains(QStringLiteral("token")));
        QVERIFY(!client.cache.getString(QStringLiteral("todo_data")));
        QVERIFY(!client.todos->currentUser());
        QCOMPARE(client.navigator.screens(), QStringList{QStringLiteral("LoginView")});
        // The expiry is the last word, not a network failure.
        QCOMPARE(client.notices.title(), AuthController::kExpiredTitle);
        QCOMPARE(client.notices.text(), AuthController::kExpiredText);

        // A later start with the expired token saved ends the same way.
        StoreFixture restarted(shortLived.url());
        // This server never issued such a token, and it refuses it as it would an expired one.
        restarted.credentials.values.insert(QStringLiteral("token"), QStringLiteral("expired-or-revoked"));
        restarted.createStores();
        // Restoring a saved token does not ask the server about it: the client counts as logged in
        // until its first fetch is refused.
        QTRY_VERIFY(restarted.auth->isLoggedIn());
        sync(restarted.todos->fetchAllTodos());
        QVERIFY(!restarted.auth->isLoggedIn());
        QCOMPARE(restarted.notices.title(), AuthController::kExpiredTitle);
        QTRY_VERIFY(restarted.credentials.values.isEmpty());
    }

    void anEmptySavedTokenIsNoSession() {
        StoreFixture client(server.url());
        client.credentials.values.insert(QStringLiteral("token"), QString());
        client.createStores();
        QTest::qWait(50); // room for a session to start, were it to
        QVERIFY(!client.auth->isLoggedIn());
    }

    void logoutSaysWhenTheKeychainKeepsTheToken() {
        newAccount();
        // Makes the fixture's credential store refuse removals, so the token stays saved after
        // logout.
        fx->credentials.failRemoves = true;
        sync(fx->auth->logout());
        // The failed removal must not hold up the logout: the session and the data go all the
        // same, and the user is told through the notice.
        QVERIFY(!fx->auth->isLoggedIn());
        QCOMPARE(fx->todos->todos().size(), 0);
        QCOMPARE(fx->notices.title(), AuthController::kNotForgottenTitle);
        QCOMPARE(fx->notices.text(), AuthController::kNotForgottenText);
        QCOMPARE(fx->navigator.screens(), QStringList{QStringLiteral("LoginView")});
    }

private:
    // A loopback address where no server is expected to answer, for clients that must live on
    // their cache alone. It sits outside the private slots, so Qt Test does not run it as a test.
    static QUrl ScriptedServerlessUrl() { return QUrl(QStringLiteral("http://127.0.0.1:9")); }
};

// Runs the tests with a QCoreApplication, which gives the stores an event loop without needing a
// display. The moc output is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestStoresServer)
#include "tst_stores_server.moc"
