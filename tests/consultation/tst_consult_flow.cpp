// The consultation's and the breathing exercise's view models against a real task server and a
// scripted chat server, on a clock the test moves: every control of every view, the counting
// of open tasks, the typing schedule, the streamed answers and the commit.
#include "ai/ai_helper.h"
#include "ai/streaming_text.h"
#include "app_rig.h"
#include "breathing_view_model.h"
#include "question_view_model.h"
#include "scripted_server.h"
#include "support/screens.h"
#include "sync.h"
#include "test_env.h"

#include <QNetworkProxy>
#include <QScopeGuard>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Wraps one piece of text as a single chat stream event, so the tests below can state answers as
// plain strings.
QByteArray chunk(const QString &content) { return ScriptedServer::chatStreamEvent(content); }

// Builds a streamed answer: one event per entry of pieces, then the [DONE] event that closes a
// chat stream. An empty list therefore still gives a proper answer that ends without text. The
// delay is real time, unlike the typing, which runs on the manual clock.
ScriptedServer::Response stream(const QStringList &pieces, int delayMs = 0) {
    ScriptedServer::Response r;
    r.contentType = "text/event-stream";
    for (const QString &p : pieces)
        r.pieces << chunk(p);
    r.pieces << QByteArray("data: [DONE]\n\n");
    r.pieceDelayMs = delayMs;
    return r;
}

} // namespace

// Drives QuestionViewModel through its public controls and checks its state, the navigator, the
// task store and the requests the chat server received. Qt Test runs the slots in the order they
// are declared and all of them share one rig, so tasks added by one test are still there for the
// next. Only the view model and the navigator's stack are made anew for each test or data row.
class TestConsultFlow : public QObject {
    Q_OBJECT

    IsolatedHome home;
    // Shared by all tests: whatever a test changes here, such as limits, the proxy, notices or
    // tasks, stays changed until it is put back.
    ServerAppRig rig;
    std::unique_ptr<QuestionViewModel> vm;

    // Returns a reference to the rig's own clock, so moving it moves the time for the application
    // under test as well.
    ManualClock &clock() { return rig.clock; }
    // Lets the question finish typing and the pause pass.
    void typed() {
        // A minute of manual time outlasts the typing of the questions used here and costs no real
        // waiting. The tick then lets the view model act on the new time; each advance in these
        // tests is followed by one.
        clock().advanceMillis(60'000);
        vm->tick();
    }
    // Resets the stack to the home screen with the question page above it. The tests that go back
    // or close the page rely on finding HomeView underneath.
    void openConsultation() {
        rig.navigator().replaceAll(Screens::HomeView);
        rig.navigator().push(Screens::QuestionPage);
        vm = std::make_unique<QuestionViewModel>(rig.app->screens());
    }
    // Builds a task with only a name and a status. A completed one differs just by having a
    // completeTime; open ones leave it unset.
    Todo task(const QString &name, qint64 status, bool completed) {
        Todo t;
        t.name = name;
        t.status = status;
        if (completed)
            t.completeTime = DateTime::parse(QStringLiteral("2026-12-01T08:00:00.000"));
        return t;
    }
    // Walks the controls given as "c<i>" (answer i), "s<i>" (row i) or "a:<name>" (add a task).
    void walk(const QStringList &steps) {
        // Each step first lets the current question finish, because controls do nothing while it
        // is typed. No typing follows the last step, so the caller meets the final view at the
        // start of its typing; controlsWaitForTheTyping and planControlAfterTheCall depend on
        // that.
        for (const QString &step : steps) {
            typed();
            if (step.startsWith(u'c'))
                vm->choose(step.mid(1).toInt());
            else if (step.startsWith(u's'))
                vm->selectTask(step.mid(1).toInt());
            else if (step.startsWith(QStringLiteral("a:"))) {
                // Everything after the prefix is the name, so a bare "a:" adds a task with an
                // empty name.
                vm->addTask(step.mid(2));
                // The task is created on the real server, so the event loop has to run until the
                // answer is in. Going on earlier would find the view still on the add-task step.
                QTRY_VERIFY(!vm->busy());
            }
        }
    }

private slots:
    void initTestCase() {
        // Points the process at a session bus that does not exist, before the rig starts, so the
        // tests neither depend on a desktop session nor disturb one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QVERIFY(rig.start(QStringLiteral("consult-user")));
        // Chat calls now arrive at rig.aiServer, where the tests script the answers and read the
        // request bodies.
        rig.useStreamingChatServer(rig.aiServer);
        // Open now, open later, done: the done one is neither counted nor listed.
        QVERIFY(sync(rig.todos()->createTodo({task(QStringLiteral("读书"), Todo::Now, false),
                                              task(QStringLiteral("跑步"), Todo::Now, true),
                                              task(QStringLiteral("写报告"), Todo::Later, false)})));
        // Loads the tasks back from the server, so the consultation opens on three tasks, two of
        // them open.
        sync(rig.todos()->fetchAllTodos());
    }
    // Runs before each test and each data row. Forgetting old requests matters to the tests that
    // expect exactly one request or read the first one.
    void init() {
        rig.aiServer.setHandler({});
        rig.aiServer.clearRequests();
        openConsultation();
    }
    // Runs after failed tests too. Without it the old view model would still be alive while the
    // next openConsultation rearranges the navigator, since the new one is made only after that.
    void cleanup() { vm.reset(); }

    void countsAndListsOpenTasks() {
        QCOMPARE(vm->page(), QuestionViewModel::QuestionView);
        QCOMPARE(vm->question(), QStringLiteral("你有 2 个待办事项\n你拖延的任务在待办事项中吗？"));
        walk({QStringLiteral("c0")});
        QCOMPARE(vm->page(), QuestionViewModel::SelectView);
        QCOMPARE(vm->openTasks(), QStringList({QStringLiteral("读书"), QStringLiteral("写报告")}));
        // Row numbers count the open tasks alone: of 读书, 跑步 (done) and 写报告, row 1 is 写报告.
        walk({QStringLiteral("s1")});
        QCOMPARE(vm->question(), QStringLiteral("你拖延的任务是\n写报告\n你为什么会拖延这个任务呢？"));
    }

    // Each row gives the steps from the opening question and the view, full question and options
    // they must lead to. The row that adds a task stands last, because the task stays in the
    // store: "start" expects a count of 2 and would see 3 after it.
    void transitions_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QuestionViewModel::View>("view");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("options");
        const QString tname = QStringLiteral("读书");
        QTest::newRow("start") << QStringList{} << QuestionViewModel::QuestionView
                               << QStringLiteral("你有 2 个待办事项\n你拖延的任务在待办事项中吗？")
                               << QStringList{QStringLiteral("是的，在任务列表中"),
                                              QStringLiteral("不，我拖延的事项不在列表中"),
                                              QStringLiteral("不，我根本没拖延")};
        QTest::newRow("not in the list") << QStringList{QStringLiteral("c1")} << QuestionViewModel::AddTaskView
                                         << QStringLiteral("输入你现在要做的任务吧")
                                         << QStringList{QStringLiteral("确定")};
        QTest::newRow("no procrastination") << QStringList{QStringLiteral("c2")} << QuestionViewModel::ExitView
                                            << QStringLiteral("很高兴你没有拖延的烦恼，随时保持专注，你会越来越优秀！😄")
                                            << QStringList{QStringLiteral("好的，再见👋")};
        QTest::newRow("picked") << QStringList{QStringLiteral("c0"), QStringLiteral("s0")}
                                << QuestionViewModel::ProcrastinationTypeView
                                << QStringLiteral("你拖延的任务是\n读书\n你为什么会拖延这个任务呢？")
                                << QStringList{QStringLiteral("任务模糊，我不知道从何下手"),
                                               QStringLiteral("任务太难，我感到焦虑"),
                                               QStringLiteral("我需要休息，所以才拖延"), QStringLiteral("我不想做！")};
        // The common way to the question about the reason: "yes, in the list", then the first open
        // task. The rows below add one answer to it.
        const QStringList picked{QStringLiteral("c0"), QStringLiteral("s0")};
        QTest::newRow("rest") << picked + QStringList{QStringLiteral("c2")} << QuestionViewModel::ExitView
                              << QStringLiteral("劳逸结合才更好的能提高效率，现在先去休息吧")
                              << QStringList{QStringLiteral("好的，我调整好状态一定开始行动💪")};
        QTest::newRow("do not want") << picked + QStringList{QStringLiteral("c3")} << QuestionViewModel::LagView
                                     << QStringLiteral("感受到阻力是很正常的，先进行深呼吸放松一下吧")
                                     << QStringList{QStringLiteral("好的，我会进行深呼吸")};
        QTest::newRow("too hard") << picked + QStringList{QStringLiteral("c1")} << QuestionViewModel::HardTaskView
                                  << tname + QStringLiteral("\n这个任务真的像我想象的那么难吗？？")
                                  << QStringList{QStringLiteral("帮我转念一下")};
        // This view has no question of its own; its text is the streamed plan, which the plan
        // tests below check.
        QTest::newRow("vague") << picked + QStringList{QStringLiteral("c0")} << QuestionViewModel::AbsoluteView
                               << QString() << QStringList{QStringLiteral("明白了，我立刻开始行动👌")};
        // An empty name is accepted. It leaves an empty line in the question where the name would
        // stand, hence the two line breaks in a row.
        QTest::newRow("added, even unnamed") << QStringList{QStringLiteral("c1"), QStringLiteral("a:")}
                                             << QuestionViewModel::ProcrastinationTypeView
                                             << QStringLiteral("你拖延的任务是\n\n你为什么会拖延这个任务呢？")
                                             << QStringList{QStringLiteral("任务模糊，我不知道从何下手"),
                                                            QStringLiteral("任务太难，我感到焦虑"),
                                                            QStringLiteral("我需要休息，所以才拖延"),
                                                            QStringLiteral("我不想做！")};
    }
    void transitions() {
        QFETCH(QStringList, steps);
        QFETCH(QuestionViewModel::View, view);
        QFETCH(QString, question);
        QFETCH(QStringList, options);
        // The "too hard" and "vague" rows send a chat request on entering their view, so a short
        // answer must be ready. The other rows do not look at it.
        rig.aiServer.setHandler([](const ScriptedServer::Request &) { return stream({QStringLiteral("好")}); });
        walk(steps);
        QCOMPARE(vm->page(), view);
        // question() is the whole text even while it is still being typed; typedText() is the part
        // shown so far.
        QCOMPARE(vm->question(), question);
        QCOMPARE(vm->options(), options);
    }

    // The add-task view creates the task on the server and goes on with it, id and all.
    void addedTaskIsCreated() {
        // Counted here rather than written as a number, because earlier rows have already added to
        // the shared store.
        const qsizetype before = rig.todos()->todos().size();
        walk({QStringLiteral("c1"), QStringLiteral("a:新任务")});
        QCOMPARE(rig.todos()->todos().size(), before + 1);
        // The id must be set before the search below: two unset ids would compare equal and could
        // pick the wrong task.
        QVERIFY(vm->currentTodo() && vm->currentTodo()->id);
        QCOMPARE(vm->currentTodo()->name.value_or(QString()), QStringLiteral("新任务"));

        // Read back from the server by another login: an open task of "现在做" like one from the
        // add sheet (status 0, level 1, after the others, with its creation time), so the home
        // screen lists it.
        StoreFixture observer(rig.taskServer.url());
        observer.createStores();
        QVERIFY(sync(observer.auth->login(QStringLiteral("consult-user"), QStringLiteral("pw-consult-user"))));
        // The walk has moved the rig's clock by a minute per step, so the second session is put on
        // the same time before it fetches.
        observer.clock.set(rig.clock.nowEpochMicros());
        sync(observer.todos->fetchAllTodos());
        TodoPtr stored;
        // Tasks without an index count as 0, so the new task needs an index of at least 1 and must
        // exceed each one already given.
        qint64 largestOtherIndex = 0;
        for (const TodoPtr &t : observer.todos->todos().items()) {
            if (t->id == vm->currentTodo()->id)
                stored = t;
            else
                largestOtherIndex = std::max(largestOtherIndex, t->index.value_or(0));
        }
        // Stays null if the server does not hold the task; the checks below dereference it.
        QVERIFY(stored);
        QCOMPARE(stored->status, std::optional<qint64>(Todo::Now));
        QCOMPARE(stored->level, std::optional<qint64>(1));
        QVERIFY(stored->index && *stored->index > largestOtherIndex);
        QVERIFY(stored->createTime.has_value());
        QVERIFY(!stored->isCompleted());
    }

    void closingViewGoesBack() {
        // The first answer leads to the exit view, and the only control there closes the
        // consultation.
        walk({QStringLiteral("c2"), QStringLiteral("c0")});
        QCOMPARE(rig.navigator().top(), Screens::HomeView);
    }

    // Controls wait for the question and the second after it; a tap before does nothing.
    void controlsWaitForTheTyping() {
        walk({QStringLiteral("c1")}); // "输入你现在要做的任务吧": 11 characters
        QVERIFY(vm->isTyping());
        // 100 × 19 + 999 = 2899 ms: the text is complete but the pause has one millisecond left.
        // The single millisecond added below brings it to 2900 and releases the controls, which
        // pins the boundary exactly.
        clock().advanceMillis(100 * (11 + 8) + 999);
        vm->tick();
        QCOMPARE(vm->typedText(), vm->question());
        QVERIFY(vm->isTyping());
        vm->addTask(QStringLiteral("太早"));
        // An accepted task would have started a request and set busy, so this shows that the early
        // call was ignored.
        QVERIFY(!vm->busy());
        clock().advanceMillis(1);
        vm->tick();
        QVERIFY(!vm->isTyping());
    }

    void breathingThenCommit() {
        walk({QStringLiteral("c0"), QStringLiteral("s0"), QStringLiteral("c3"), QStringLiteral("c0")});
        QCOMPARE(rig.navigator().top(), Screens::BreathingPage);
        BreathingViewModel breathing(rig.app->screens());
        QCOMPARE(breathing.remainingSeconds(), 0); // before the first frame
        // The first tick starts the exercise: the time left goes from 0 to the 5 seconds of the
        // first stage.
        breathing.tick();
        QCOMPARE(breathing.stageName(), QStringLiteral("吸气"));
        QCOMPARE(breathing.remainingSeconds(), 5);
        clock().advanceMillis(14'000);
        breathing.tick();
        QCOMPARE(breathing.stageTone(), BreathingViewModel::Hold);
        // 14 s and 34 s make 48 s since the first tick, by which time all three cycles are over.
        clock().advanceMillis(34'000);
        breathing.tick();
        QVERIFY(breathing.isFinished());
        QCOMPARE(breathing.cycleCount(), 3);
        QVERIFY(rig.navigator().back());
        // Coming back from the breathing page is what moves the consultation on to its commit
        // view.
        QCOMPARE(vm->page(), QuestionViewModel::LagView2);
        QCOMPARE(vm->options(), QStringList{QStringLiteral("好的,我承诺，我立刻开始行动，从两分钟开始")});

        // Both are read before the commit: the points to see them rise, the id to compare with the
        // session's.
        const qint64 points = rig.todos()->points();
        const qint64 id = *vm->currentTodo()->id;
        walk({QStringLiteral("c0")});
        QCOMPARE(rig.navigator().top(), Screens::FocusView);
        QCOMPARE(rig.navigator().stack().last().properties.value(QStringLiteral("todoId")).toLongLong(), id);
        // Checked without waiting, while the points below are awaited: the focus is set at once,
        // the award only comes with the server's answer.
        QCOMPARE(rig.todos()->focusTodoId(), id);
        QTRY_VERIFY(rig.todos()->points() > points);
        // Going back from the session shows the screen that opened the consultation.
        rig.navigator().pop();
        QCOMPARE(rig.navigator().top(), Screens::HomeView);
    }

    // Leaving after a single tick, with the exercise unfinished, leads to the same commit view as
    // completing it.
    void breathingClosedEarly() {
        walk({QStringLiteral("c0"), QStringLiteral("s0"), QStringLiteral("c3"), QStringLiteral("c0")});
        BreathingViewModel breathing(rig.app->screens());
        clock().advanceMillis(3000);
        breathing.tick();
        QVERIFY(rig.navigator().back());
        QCOMPARE(rig.navigator().top(), Screens::QuestionPage);
        QCOMPARE(vm->page(), QuestionViewModel::LagView2);
    }

    void reframingTypesWhatArrived() {
        rig.aiServer.setHandler([](const ScriptedServer::Request &) {
            // The 1.5 s between the pieces is real time. It leaves room to enter the next view
            // while only the first piece has arrived; typed() uses none of it.
            return stream({QStringLiteral("不，"), QStringLiteral("很简单。")}, 1500);
        });
        walk({QStringLiteral("c0"), QStringLiteral("s0"), QStringLiteral("c1")});
        // The request goes out on entering the "too hard" view, before its control is pressed, so
        // the answer may already be partly there when the user goes on.
        QTRY_COMPARE(rig.aiServer.requests().size(), 1);
        QVERIFY(QString::fromUtf8(rig.aiServer.requests().first().body).contains(QStringLiteral("我觉得这个任务很难")));
        QTRY_VERIFY(vm->answer()->text() == QStringLiteral("不，"));
        // Entered with the first piece: that is what is typed.
        typed();
        vm->choose(0);
        QCOMPARE(vm->page(), QuestionViewModel::HardTaskView2);
        QCOMPARE(vm->question(), QStringLiteral("不，"));
        // The answer grows in the background, but the question being typed keeps the text it was
        // entered with until that typing ends.
        QTRY_COMPARE(vm->answer()->text(), QStringLiteral("不，很简单。"));
        // When the typing ends the view is built again and types the longer text, control shown.
        typed();
        QCOMPARE(vm->question(), QStringLiteral("不，很简单。"));
        QCOMPARE(vm->typedText(), QString());
        QVERIFY(!vm->isTyping());
        typed();
        QCOMPARE(vm->typedText(), QStringLiteral("不，很简单。"));
        QVERIFY(!vm->isTyping());
    }

    // The plan streams into the view; the control shows once the call has ended, also a failed
    // or refused one.
    void planControlAfterTheCall_data() {
        // A status of 0 means that the server closes the connection without answering; see the
        // handler below.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("plan");
        // The server sends the plan inside a markdown fence. Only the fence marks are removed; the
        // line breaks around the text remain.
        QTest::newRow("answered") << 200 << QStringLiteral("\n# 第一步\n");
        QTest::newRow("refused") << 429 << QString();
        QTest::newRow("failed") << 0 << QString();
    }
    void planControlAfterTheCall() {
        QFETCH(int, status);
        QFETCH(QString, plan);
        rig.aiServer.setHandler([status](const ScriptedServer::Request &) {
            if (status == 200)
                return stream({QStringLiteral("```markdown"), QStringLiteral("\n# 第一步\n```")}, 30);
            ScriptedServer::Response r;
            r.status = status;
            r.closeWithoutAnswer = status == 0;
            r.body = "{}";
            return r;
        });
        rig.notices().dismiss();
        walk({QStringLiteral("c0"), QStringLiteral("s0"), QStringLiteral("c0")});
        QCOMPARE(vm->page(), QuestionViewModel::AbsoluteView);
        // In this view isTyping lasts as long as the chat call, not a typing schedule, so the wait
        // below needs no movement of the clock.
        QVERIFY(vm->isTyping());
        vm->choose(0); // not before the end
        QCOMPARE(rig.navigator().top(), Screens::QuestionPage);
        QTRY_VERIFY(!vm->isTyping());
        QCOMPARE(vm->planText(), plan);
        const QString body = QString::fromUtf8(rig.aiServer.requests().first().body);
        QVERIFY(body.contains(QStringLiteral("很模糊我不知道如何启动")));
        // A refused or failed call may leave a notice up. The rig is shared, and
        // closingStopsTheStream later expects none to be showing.
        rig.notices().dismiss();
        vm->choose(0);
        // The session opens for all three rows: a plan that never came does not hold the user
        // back.
        QCOMPARE(rig.navigator().top(), Screens::FocusView);
    }

    // While the plan has not begun the view says it is on its way; the first text that shows
    // ends the wait (a lone fence mark shows nothing), and so does an end without any text.
    void planWaitEndsWithFirstText_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("planWhenShown");
        QTest::addColumn<bool>("endedWhenShown");
        // The wait must end on the second piece, with the third still 150 ms away: the plan then
        // holds just the heading and the call is still running.
        QTest::newRow("text after a fence") << 200 << QStringList{QStringLiteral("```markdown\n"), QStringLiteral("# 第一步"), QStringLiteral("\n- 打开文档")}
                                            << QStringLiteral("# 第一步") << false;
        QTest::newRow("only a fence") << 200 << QStringList{QStringLiteral("```markdown\n"), QStringLiteral("```")} << QString() << true;
        QTest::newRow("refused") << 429 << QStringList{} << QString() << true;
        QTest::newRow("failed") << 0 << QStringList{} << QString() << true;
    }
    void planWaitEndsWithFirstText() {
        QFETCH(int, status);
        QFETCH(QStringList, pieces);
        QFETCH(QString, planWhenShown);
        QFETCH(bool, endedWhenShown);
        rig.aiServer.setHandler([status, pieces](const ScriptedServer::Request &) {
            if (status == 200) {
                auto r = stream(pieces, 150);
                // Holding back the head of the answer as well keeps the waiting state up long
                // enough to be seen.
                r.headDelayMs = 150;
                return r;
            }
            ScriptedServer::Response r;
            r.status = status;
            r.closeWithoutAnswer = status == 0;
            r.body = "{}";
            return r;
        });
        rig.notices().dismiss();
        // Stops one step short of asking for the plan, so the watch below is connected before the
        // wait begins.
        walk({QStringLiteral("c0"), QStringLiteral("s0")});
        QVERIFY(!vm->awaitingPlan()); // no plan asked for yet
        // What the view holds at the moment the wait ends.
        QString planThen;
        bool endedThen = false;
        int changes = 0;
        // Records the state inside the signal itself, since more text could arrive before a later
        // look. The view model must therefore have updated its plan text and its typing state by
        // the time it emits.
        const auto watch = connect(vm.get(), &QuestionViewModel::awaitingPlanChanged, this, [&] {
            ++changes;
            if (!vm->awaitingPlan()) {
                planThen = vm->planText();
                endedThen = !vm->isTyping();
            }
        });
        // A failing check returns from the test at once while the view model lives on until
        // cleanup. Disconnecting keeps a late signal from writing to locals that are gone.
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        typed();
        vm->choose(0);
        QCOMPARE(vm->page(), QuestionViewModel::AbsoluteView);
        QVERIFY(vm->awaitingPlan());
        QTRY_VERIFY(!vm->awaitingPlan());
        QCOMPARE(changes, 2); // on once, off once
        // Trimmed because the line break after the opening fence may remain in the plan.
        QCOMPARE(planThen.trimmed(), planWhenShown);
        QCOMPARE(endedThen, endedWhenShown);
        QTRY_VERIFY(!vm->isTyping());
        QVERIFY(!vm->awaitingPlan());
        rig.notices().dismiss();
    }

    // A screen that closes while its answer streams stops the call, quietly.
    void closingStopsTheStream() {
        bool ended = false;
        rig.aiServer.setHandler([](const ScriptedServer::Request &) {
            return stream({QStringLiteral("一"), QStringLiteral("二")}, 30'000);
        });
        // With the pieces 30 s apart and the limits at 60 s, neither an answer nor a timeout can
        // end the call within the 5 s allowed below. Only the destruction of the text can.
        rig.app->ai()->setLimits(std::chrono::milliseconds(60'000), std::chrono::milliseconds(60'000));
        auto text = std::make_unique<StreamingText>();
        // The coroutine reaches its captures through this closure, so the closure must outlive the
        // call. A temporary lambda would be gone after the first suspension.
        auto call = [&]() -> QCoro::Task<> {
            co_await rig.app->ai()->ChatWithAI(text.get(), QStringLiteral("x"));
            ended = true;
        };
        auto running = call();
        QTRY_VERIFY(rig.aiServer.requests().size() == 1);
        QTest::qWait(100); // room for the answer's head to arrive (its first piece is 30 s away)
        text.reset();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
        QVERIFY(!rig.notices().showing());
        // The helper belongs to the shared rig, so the usual limits are put back for the tests
        // that follow.
        rig.app->ai()->setLimits(AiHelper::kDefaultLimit, AiHelper::kDefaultLimit);
    }

    // The session opens even when the server takes neither the focus nor the award.
    void commitSurvivesFailedRequests() {
        walk({QStringLiteral("c0"), QStringLiteral("s0"), QStringLiteral("c3"), QStringLiteral("c0")});
        // Leaves the breathing page without any exercise having run, which is enough to reach the
        // commit view.
        rig.navigator().pop();
        QCOMPARE(vm->page(), QuestionViewModel::LagView2);
        const qint64 points = rig.todos()->points();
        // Sends requests through a proxy address that refuses connections, so they fail from here
        // on while the server itself keeps running.
        rig.network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                           quint16(ScriptedServer::refusingUrl().port())));
        const qint64 id = *vm->currentTodo()->id;
        walk({QStringLiteral("c0")});
        QCOMPARE(rig.navigator().top(), Screens::FocusView);
        QCOMPARE(rig.navigator().stack().last().properties.value(QStringLiteral("todoId")).toLongLong(), id);
        // Answers that arrive after this point must not touch the view model.
        vm.reset(); // the replaced screen goes while the requests are still out
        QTRY_VERIFY(rig.notices().showing()); // the award was not stored
        // The balance must not keep an award that the server did not store.
        QCOMPARE(rig.todos()->points(), points);
        rig.network.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        rig.notices().dismiss();
    }
};

QTEST_MAIN(TestConsultFlow)
#include "tst_consult_flow.moc"
