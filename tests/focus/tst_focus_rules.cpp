// The focus session's and the AI breakdown's rules, without pixels: the next step to do, the
// counts, the step changes and what they send and pay, the editor's merge, leaving the screen,
// completing from it, and the breakdown against a scripted streaming chat server.
#include "ai/ai_helper.h"
#include "ai/streaming_text.h"
#include "break_button_view_model.h"
#include "completion_flow.h"
#include "focus_steps.h"
#include "focus_view_model.h"
#include "press_guard.h"
#include "add_todo.h"
#include "add_todo_model.h"
#include "start_now.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "screen_fixture.h"
#include "support/screens.h"
#include "sync.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStyleHints>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;
using namespace std::chrono_literals;

namespace {

Subtask step(const QString &content, bool done, QList<Subtask> nested = {}) {
    Subtask s;
    s.content = content;
    s.isComplete = done;
    if (!nested.isEmpty())
        s.subtasks = nested;
    return s;
}

QStringList contents(const std::optional<QList<Subtask>> &steps) {
    QStringList out;
    for (const Subtask &s : steps.value_or(QList<Subtask>()))
        out << s.content.value_or(QStringLiteral("<none>")) + (s.isComplete ? QStringLiteral("✓") : QString());
    return out;
}

// A rating that answers at once, or is dismissed.
class ScriptedRating final : public RatingDialogHost {
public:
    bool dismiss = false;
    QCoro::Task<std::optional<QVariantMap>> showRating(QPointer<QObject>) override {
        if (dismiss)
            co_return std::nullopt;
        co_return QVariantMap{{QStringLiteral("difficulty"), 2}, {QStringLiteral("basePoints"), 10000}};
    }
};

QByteArray chunk(const QString &content) { return ScriptedServer::chatStreamEvent(content); }

} // namespace

Q_DECLARE_METATYPE(QList<Subtask>)
Q_DECLARE_METATYPE(startnow::Outcome)
Q_DECLARE_METATYPE(Todo)

class TestFocusRules : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<StoreFixture> fx;
    TodoPtr task;

    // The requests the task server received with `method` and a target that starts with `prefix`.
    QList<ScriptedServer::Request> received(const QByteArray &method, const QByteArray &prefix) const {
        QList<ScriptedServer::Request> out;
        for (const auto &r : server->requests())
            if (r.method == method && r.target.startsWith(prefix))
                out << r;
        return out;
    }
    // The steps of the last update the server received.
    QStringList lastSentSteps() const {
        const auto puts = received("PUT", "/FocusItem/");
        if (puts.isEmpty())
            return {QStringLiteral("<nothing sent>")};
        return contents(Todo::fromJson(QJsonDocument::fromJson(puts.last().body).object()).subtasks);
    }
    void setSteps(QList<Subtask> steps) {
        task->subtasks = std::move(steps);
        fx->todos->todos().refresh();
    }
    std::unique_ptr<FocusViewModel> openScreen(CompletionFlow *flow = nullptr) {
        fx->navigator.push(Screens::FocusView, {{QStringLiteral("todoId"), *task->id}});
        ScreenServices services = screenServices(*fx);
        services.completion = flow;
        auto vm = std::make_unique<FocusViewModel>(services);
        vm->setTodoId(*task->id);
        return vm;
    }

private slots:
    void init() {
        server = std::make_unique<ScriptedServer>();
        server->setHandler([](const ScriptedServer::Request &r) {
            ScriptedServer::Response response;
            if (r.target.startsWith("/Reward/points"))
                response.body = "1000", response.contentType = "text/plain";
            else if (r.method == "PUT")
                response.status = 204;
            return response;
        });
        fx = std::make_unique<StoreFixture>(server->url());
        fx->createStores();
        fx->navigator.replaceAll(Screens::HomeView);
        task = std::make_shared<Todo>();
        task->id = 7;
        task->name = QStringLiteral("打扫房间");
        task->status = 0;
        fx->todos->todos().replaceAll({task});
    }
    void cleanup() {
        task.reset();
        fx.reset();
        server.reset();
    }

    void firstUnfinishedIsDepthFirst_data() {
        QTest::addColumn<QList<Subtask>>("steps");
        QTest::addColumn<QString>("first");
        QTest::newRow("finished step's nested open step before the next sibling")
            << QList<Subtask>{step("A", true, {step("A1", true), step("A2", false)}), step("B", false)} << "A2";
        QTest::newRow("an open step before its finished nested steps")
            << QList<Subtask>{step("A", false, {step("A1", true)}), step("B", false)} << "A";
        QTest::newRow("deeper nesting") << QList<Subtask>{step("A", true, {step("A1", true, {step("x", false)})})} << "x";
        QTest::newRow("all finished") << QList<Subtask>{step("A", true, {step("A1", true)})} << QString();
        QTest::newRow("no steps") << QList<Subtask>{} << QString();
    }
    void firstUnfinishedIsDepthFirst() {
        QFETCH(QList<Subtask>, steps);
        QFETCH(QString, first);
        std::optional<QList<Subtask>> list = steps;
        const auto path = focussteps::firstUnfinished(list);
        QCOMPARE(path ? *focussteps::stepAt(list, *path)->content : QString(), first);
    }

    // A finished with A1 finished and A2 open, then B open: focus mode shows A2, then B, each
    // only once the server has stored the step before it.
    void focusModeWalksTheStepsInOrder() {
        setSteps({step("A", true, {step("A1", true), step("A2", false)}), step("B", false)});
        auto vm = openScreen();
        vm->startFocusMode();
        QCOMPARE(vm->title(), QStringLiteral("正在专注..."));
        QCOMPARE(vm->currentStepText(), QStringLiteral("A2"));
        const QString firstKey = vm->currentStepKey();

        vm->finishCurrentStep();
        QCOMPARE(vm->currentStepText(), QStringLiteral("A2")); // not yet stored
        QTRY_COMPARE(vm->currentStepText(), QStringLiteral("B"));
        QVERIFY(vm->currentStepKey() != firstKey);
        QVERIFY((*task->subtasks)[0].subtasks->at(1).isComplete);

        // B has been seen for longer than a double press takes.
        QTest::qWait(PressGuard::interval()); // the gap is the subject
        vm->finishCurrentStep();
        QTRY_VERIFY(!vm->hasCurrentStep());
        QVERIFY(vm->allDone());
        // Each finished step paid 50 to 100, without the count-up.
        QTRY_COMPARE(received("POST", "/Reward/points").size(), 2);
        for (const auto &r : received("POST", "/Reward/points"))
            QVERIFY2(r.body.toLongLong() >= 50 && r.body.toLongLong() <= 100, r.body);
        QTRY_COMPARE(fx->feedback.sounds, 2);
        QVERIFY(fx->feedback.counts.isEmpty());
    }

    // A double press on the round button finishes the step on screen once and pays once, whether
    // the second press comes before the server stored the first or after the next step arrived.
    void doublePressFinishesOneStep_data() {
        QTest::addColumn<int>("gapMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("50 ms apart") << 50;
    }
    void doublePressFinishesOneStep() {
        QFETCH(int, gapMs);
        // However late a loaded machine wakes the test after the gap, the two presses stay a
        // double press.
        QStyleHints *hints = QGuiApplication::styleHints();
        const int interval = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(60000);
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
        setSteps({step("A", false), step("B", false), step("C", false)});
        auto vm = openScreen();
        vm->startFocusMode();
        vm->finishCurrentStep();
        QTest::qWait(gapMs); // the gap is the subject
        vm->finishCurrentStep();
        QTRY_COMPARE(vm->currentStepText(), QStringLiteral("B"));
        QTRY_COMPARE(received("POST", "/Reward/points").size(), 1);
        QTest::qWait(100); // room for a second change or award, were one on its way
        QCOMPARE(contents(task->subtasks), QStringList({"A✓", "B", "C"}));
        QCOMPARE(received("PUT", "/FocusItem/").size(), 1);
        QCOMPARE(received("POST", "/Reward/points").size(), 1);
        QCOMPARE(vm->currentStepText(), QStringLiteral("B"));
    }

    // A step change the server did not store (stopped, or refusing) is put back on screen with
    // its own notice; focus mode stays on the step, nothing is paid, the editor keeps what was
    // typed, and the next press works again.
    void stepChangeNotStoredIsPutBack_data() {
        QTest::addColumn<bool>("serverStopped");
        QTest::addColumn<QString>("change");
        for (const bool stopped : {true, false})
            for (const char *change : {"finish", "toggle", "delete", "edit"})
                QTest::addRow("%s, %s", stopped ? "server stopped" : "answers 500", change) << stopped << change;
    }
    void stepChangeNotStoredIsPutBack() {
        QFETCH(bool, serverStopped);
        QFETCH(QString, change);
        setSteps({step("A", false), step("B", true), step("C", false)});
        auto vm = openScreen();
        if (serverStopped)
            server.reset();
        else
            server->setHandler([](const ScriptedServer::Request &) {
                ScriptedServer::Response response;
                response.status = 500;
                return response;
            });
        const QStringList before = contents(task->subtasks);
        if (change == u"finish") {
            vm->startFocusMode();
            vm->finishCurrentStep();
        } else if (change == u"toggle") {
            vm->toggleStep(0);
            QCOMPARE(contents(task->subtasks), QStringList({"A✓", "B✓", "C"})); // shown at once
        } else if (change == u"delete") {
            vm->deleteStep(0);
            QCOMPARE(vm->total(), 2);
        } else {
            QVERIFY(vm->saveEditor(QStringLiteral("A\nB\nC\nD")));
            QCOMPARE(vm->total(), 4);
        }
        QVERIFY(vm->savingSteps());
        QTRY_VERIFY_WITH_TIMEOUT(!vm->savingSteps(), 10000);
        QCOMPARE(contents(task->subtasks), before);
        QCOMPARE(vm->total(), 3);
        QCOMPARE(vm->done(), 1);
        QCOMPARE(vm->steps().at(0).toMap().value("isComplete").toBool(), false);
        QCOMPARE(vm->currentStepText(), QStringLiteral("A"));
        QCOMPARE(vm->isFocusMode(), change == u"finish");
        QVERIFY(!fx->notices.history().isEmpty());
        QCOMPARE(fx->notices.history().last().title, FocusViewModel::kNotSavedTitle);
        QCOMPARE(fx->notices.history().last().text, FocusViewModel::kNotSavedText);
        QCOMPARE(fx->feedback.sounds, 0);
        QCOMPARE(vm->editorText(), change == u"edit" ? QStringLiteral("A\nB\nC\nD") : QStringLiteral("A\nB\nC"));

        // The next press is taken.
        if (change == u"finish") {
            vm->finishCurrentStep();
            QVERIFY(vm->savingSteps());
            QTRY_VERIFY_WITH_TIMEOUT(!vm->savingSteps(), 10000);
        }
    }

    // Counted over the top-level steps only: all of them finished means done, even with a nested
    // open step (which focus mode would still show).
    void countsComeFromTopLevelStepsOnly() {
        setSteps({step("A", true, {step("A1", false)}), step("B", true)});
        auto vm = openScreen();
        QCOMPARE(vm->total(), 2);
        QCOMPARE(vm->done(), 2);
        QVERIFY(vm->hasSteps());
        QVERIFY(vm->allDone());
        QCOMPARE(vm->progress(), 1.0);
        QCOMPARE(vm->steps().size(), 2);

        setSteps({step("A", true), step("B", false), step("C", false)});
        QCOMPARE(vm->done(), 1);
        QVERIFY(!vm->allDone());
        QCOMPARE(vm->progress(), 1.0 / 3);

        setSteps({});
        QVERIFY(!vm->hasSteps());
        QVERIFY(!vm->allDone());
    }

    void togglingPaysOnlyForFinishing() {
        setSteps({step("A", false), step("B", false)});
        auto vm = openScreen();
        QSignalSpy redraws(vm.get(), &FocusViewModel::viewChanged);
        vm->toggleStep(1);
        QCOMPARE(redraws.size(), 1); // at once, before the server answers
        QCOMPARE(vm->steps().at(1).toMap().value("isComplete").toBool(), true);
        QTRY_COMPARE(lastSentSteps(), QStringList({"A", "B✓"}));
        QTRY_COMPARE(received("POST", "/Reward/points").size(), 1);
        const qint64 award = received("POST", "/Reward/points").constFirst().body.toLongLong();
        QVERIFY(award >= 1 && award <= 20);

        vm->toggleStep(1);
        QTRY_COMPARE(lastSentSteps(), QStringList({"A", "B"}));
        QTRY_COMPARE(fx->feedback.sounds, 1);
        QCOMPARE(received("POST", "/Reward/points").size(), 1);
        QVERIFY(fx->feedback.counts.isEmpty());

        // A row that is not there changes and sends nothing.
        const qsizetype sent = server->requests().size();
        vm->toggleStep(5);
        vm->deleteStep(-1);
        QTest::qWait(50); // room for a request, were one on its way
        QCOMPARE(server->requests().size(), sent);
        QCOMPARE(contents(task->subtasks), QStringList({"A", "B"}));
    }

    void deleteRemovesTheTopLevelStep() {
        setSteps({step("A", false), step("B", true), step("C", false)});
        auto vm = openScreen();
        vm->deleteStep(1);
        QCOMPARE(contents(task->subtasks), QStringList({"A", "C"}));
        QTRY_COMPARE(lastSentSteps(), QStringList({"A", "C"}));
        QCOMPARE(vm->total(), 2); // once the server stored it
    }

    void reorder_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first below the third") << 0 << 3 << QStringList{"B", "C", "A"};
        QTest::newRow("first between second and third") << 0 << 2 << QStringList{"B", "A", "C"};
        QTest::newRow("third to the top") << 2 << 0 << QStringList{"C", "A", "B"};
        QTest::newRow("dropped where it was") << 1 << 1 << QStringList{"A", "B", "C"};
        QTest::newRow("dropped just below itself") << 1 << 2 << QStringList{"A", "B", "C"};
    }
    void reorder() {
        QFETCH(int, from);
        QFETCH(int, gap);
        QFETCH(QStringList, order);
        setSteps({step("A", false), step("B", true), step("C", false)});
        auto vm = openScreen();
        vm->dropStep(from, gap);
        QStringList shown;
        for (const QVariant &s : vm->steps())
            shown << s.toMap().value("content").toString();
        QCOMPARE(shown, order); // at once
        if (order == QStringList{"A", "B", "C"}) {
            QTest::qWait(50); // room for a request, were one on its way
            QVERIFY(received("PUT", "/FocusItem/").isEmpty());
        } else {
            QTRY_COMPARE(lastSentSteps().join(','), QStringList(order).replaceInStrings("B", "B✓").join(','));
        }
    }

    void editorMergesLinesWithOldMarks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("unchanged") << "A\nB\nC" << QStringList{"A", "B✓", "C"};
        QTest::newRow("a finished text on two lines") << "B\nA\nB" << QStringList{"B✓", "A", "B✓"};
        QTest::newRow("trimmed, blank lines skipped, new line open")
            << "  A \n\n   \nD\nC\t" << QStringList{"A", "D", "C"};
        QTest::newRow("everything removed") << "\n \n" << QStringList{};
    }
    void editorMergesLinesWithOldMarks() {
        QFETCH(QString, text);
        QFETCH(QStringList, steps);
        Subtask a = step("A", false, {step("A1", true)});
        a.id = 11;
        setSteps({a, step("B", true), step("C", false)});
        auto vm = openScreen();
        QCOMPARE(vm->editorText(), QStringLiteral("A\nB\nC"));
        vm->saveEditor(text);
        QCOMPARE(contents(task->subtasks), steps);
        for (const Subtask &s : *task->subtasks)
            QVERIFY(!s.id && !s.subtasks); // ids and nested steps are not kept
        QTRY_COMPARE(lastSentSteps(), steps);
    }

    // Back leaves focus mode first; then it closes the screen and clears the focus shortly
    // after, once per request.
    void backLeavesFocusModeFirst() {
        setSteps({step("A", false)});
        QVERIFY(sync(fx->todos->setFocusTodo(*task->id)));
        auto vm = openScreen();
        vm->startFocusMode();
        QVERIFY(fx->navigator.back());
        QVERIFY(!vm->isFocusMode());
        QCOMPARE(vm->title(), QStringLiteral("任务详情"));
        QCOMPARE(fx->navigator.top(), Screens::FocusView);
        QTest::qWait(2 * FocusViewModel::kClearFocusDelayMs); // past the delay: the focus stays
        QCOMPARE(fx->todos->focusTodoId(), *task->id);

        QVERIFY(fx->navigator.back());
        QCOMPARE(fx->navigator.top(), Screens::HomeView);
        QCOMPARE(fx->todos->focusTodoId(), *task->id); // not yet
        QTRY_COMPARE(fx->todos->focusTodoId(), -1);
        QTRY_COMPARE(received("POST", "/FocusItem/setfocus").size(), 2);
        QTest::qWait(2 * FocusViewModel::kClearFocusDelayMs); // room for a third, were one on its way
        QCOMPARE(received("POST", "/FocusItem/setfocus").last().body, QByteArray("-1"));
        QCOMPARE(received("POST", "/FocusItem/setfocus").size(), 2);
    }

    // "直接完成" with open steps completes the task and leaves the steps as they were; the screen
    // closes even when a notice was showing. A dismissed rating changes nothing.
    void completingClosesTheScreen_data() {
        QTest::addColumn<bool>("noticeShowing");
        QTest::addColumn<bool>("mainTaskButton");
        QTest::addColumn<bool>("dismiss");
        QTest::newRow("直接完成") << false << false << false;
        QTest::newRow("直接完成 with a notice showing") << true << false << false;
        QTest::newRow("完成主任务 with a notice showing") << true << true << false;
        QTest::newRow("rating dismissed") << false << false << true;
    }
    void completingClosesTheScreen() {
        QFETCH(bool, noticeShowing);
        QFETCH(bool, mainTaskButton);
        QFETCH(bool, dismiss);
        setSteps({step("A", true), step("B", false)});
        ScriptedRating rating;
        rating.dismiss = dismiss;
        CompletionFlow flow(fx->todos, &fx->navigator, fx->clock, &rating);
        auto vm = openScreen(&flow);
        if (mainTaskButton)
            vm->startFocusMode();
        if (noticeShowing)
            fx->notices.show(QStringLiteral("提示"), QStringLiteral("网络连接失败"));
        QSignalSpy ended(&flow, &CompletionFlow::finished);
        if (mainTaskButton)
            vm->completeMainTask(nullptr);
        else
            vm->complete(nullptr);
        QVERIFY(!vm->isFocusMode());
        QTRY_VERIFY(dismiss ? true : task->isCompleted());
        QTest::qWait(50); // room for a completion, were one on its way
        QCOMPARE(task->isCompleted(), !dismiss);
        QCOMPARE(fx->navigator.top(), dismiss ? Screens::FocusView : Screens::HomeView);
        QCOMPARE(fx->navigator.depth(), dismiss ? 2 : 1);
        QCOMPARE(contents(task->subtasks), QStringList({"A✓", "B"}));
        if (!dismiss)
            QTRY_COMPARE(lastSentSteps(), QStringList({"A✓", "B"}));
    }

    void breakdown_data() {
        QTest::addColumn<QList<ScriptedServer::Response>>("answers");
        QTest::addColumn<QStringList>("steps");
        auto streamed = [](QList<QByteArray> pieces) {
            ScriptedServer::Response r;
            r.contentType = "text/event-stream";
            r.pieces = std::move(pieces);
            r.pieceDelayMs = 5;
            return r;
        };
        QTest::newRow("three lines with a blank one")
            << QList<ScriptedServer::Response>{streamed({chunk("站起来\n拿起"), chunk("扫把\n\n"), chunk("扫第一块地"),
                                                         "data: [DONE]\n\n"})}
            << QStringList{"站起来", "拿起扫把", "扫第一块地"};
        QTest::newRow("numbered line kept as typed, ends without [DONE]")
            << QList<ScriptedServer::Response>{streamed({chunk("1. 站起来 \n  2. 深呼吸")})}
            << QStringList{"1. 站起来", "2. 深呼吸"};
        ScriptedServer::Response refused;
        refused.status = 401;
        refused.body = R"({"error":"bad key"})";
        QTest::newRow("refused") << QList<ScriptedServer::Response>{refused} << QStringList{};
        ScriptedServer::Response cut;
        cut.closeWithoutAnswer = true;
        QTest::newRow("connection cut") << QList<ScriptedServer::Response>{cut} << QStringList{};
        ScriptedServer::Response silent;
        silent.neverAnswer = true; // the chat service takes the request and never says a word
        QTest::newRow("never answers") << QList<ScriptedServer::Response>{silent} << QStringList{};
        QTest::newRow("broken piece after a first line")
            << QList<ScriptedServer::Response>{streamed({chunk("站起来\n"), "data: {not json\n\n"})}
            << QStringList{"站起来"};
    }
    void breakdown() {
        QFETCH(QList<ScriptedServer::Response>, answers);
        QFETCH(QStringList, steps);
        ScriptedServer chat;
        for (const auto &a : answers)
            chat.enqueue(a);
        QNetworkAccessManager network;
        AiHelper ai(&network, &fx->notices, fx->clock);
        AiProviders providers;
        QUrl url = chat.url();
        url.setPath(QStringLiteral("/v1/chat/completions"));
        providers.apiConfigs.append({QStringLiteral("sk-test"), url, QStringLiteral("model")});
        ai.setProviders(providers);
        ai.setLimits(2s, 2s);

        auto vm = openScreen();
        ScreenServices services = screenServices(*fx);
        services.ai = &ai;
        auto panel = std::make_unique<BreakButtonViewModel>(services);
        panel->setTodoId(*task->id);
        panel->setAnswer(vm->answer());
        vm->answer()->setText(QStringLiteral("old answer"));
        QSignalSpy generating(fx->todos, &TodoController::isGeneratingChanged);
        panel->generate();
        QVERIFY(panel->isGenerating());
        QVERIFY(vm->isGenerating());
        QVERIFY(vm->answer()->text().isEmpty());
        // The panel goes as the breakdown starts; the breakdown goes on without it.
        panel.reset();
        QTRY_VERIFY(!fx->todos->isGenerating());
        QCOMPARE(generating.size(), 2);
        QVERIFY(!chat.requests().isEmpty()); // a cut connection may be tried again by the network layer
        QVERIFY(chat.requests().at(0).body.contains("打扫房间"));
        QCOMPARE(contents(task->subtasks), steps);
        QCOMPARE(vm->hasSteps(), !steps.isEmpty());
        // Stored with one update, the steps as sent.
        QTRY_COMPARE(received("PUT", "/FocusItem/").size(), 1);
        QCOMPARE(lastSentSteps(), steps);
        if (!steps.isEmpty())
            QVERIFY(vm->answer()->text().contains(steps.constFirst()));
    }

    void onlyOneBreakdownAtATime() {
        ScriptedServer chat;
        ScriptedServer::Response slow;
        slow.contentType = "text/event-stream";
        slow.pieces = {chunk("一"), chunk("\n二"), "data: [DONE]\n\n"};
        slow.pieceDelayMs = 50;
        chat.enqueue(slow);
        chat.enqueue(slow);
        QNetworkAccessManager network;
        AiHelper ai(&network, &fx->notices, fx->clock);
        AiProviders providers;
        providers.apiConfigs.append({QStringLiteral("sk-test"), chat.url(), QStringLiteral("model")});
        ai.setProviders(providers);
        StreamingText answer;
        ScreenServices services = screenServices(*fx);
        services.ai = &ai;
        BreakButtonViewModel panel(services);
        panel.setTodoId(*task->id);
        panel.setAnswer(&answer);
        panel.generate();
        panel.generate();
        QTRY_VERIFY(!fx->todos->isGenerating());
        QCOMPARE(chat.requests().size(), 1);
        QCOMPARE(contents(task->subtasks), QStringList({"一", "二"}));
        QCOMPARE(answer.text(), QStringLiteral("一\n二"));
    }

    // Without a chat service the breakdown says how to set one up, in Chinese, and sends nothing.
    void breakdownWithoutAServiceSaysHowToSetOneUp() {
        QNetworkAccessManager network;
        AiHelper ai(&network, &fx->notices, fx->clock);
        ai.setProviders({});
        StreamingText answer;
        ScreenServices services = screenServices(*fx);
        services.ai = &ai;
        BreakButtonViewModel panel(services);
        panel.setTodoId(*task->id);
        panel.setAnswer(&answer);
        fx->notices.clearHistory();
        panel.generate();
        QTRY_VERIFY(!fx->todos->isGenerating());
        QCOMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.history().first().title, QStringLiteral("AI 服务未设置"));
        QCOMPARE(fx->notices.history().first().text, QStringLiteral("在 设置 → AI 服务 中填写地址、模型和密钥"));
        QCOMPARE(contents(task->subtasks), QStringList());
        QVERIFY(received("PUT", "/FocusItem/").isEmpty());
    }

    // "马上开始" is offered for an unfinished task of now without steps; a task with steps can
    // still be started (straight to focus mode), a finished or postponed one cannot.
    void startNowOffered_data() {
        QTest::addColumn<Todo>("task");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("startable");
        Todo plain;
        plain.id = 1;
        plain.status = 0;
        QTest::newRow("no steps") << plain << true << true;
        Todo empty = plain;
        empty.subtasks = QList<Subtask>{};
        QTest::newRow("empty list of steps") << empty << true << true;
        Todo noStatus = plain;
        noStatus.status.reset();
        QTest::newRow("no status") << noStatus << true << true;
        Todo withSteps = plain;
        withSteps.subtasks = QList<Subtask>{step(QStringLiteral("a"), false)};
        QTest::newRow("has steps") << withSteps << false << true;
        Todo later = plain;
        later.status = 1;
        QTest::newRow("later") << later << false << false;
        Todo finished = plain;
        finished.completeTime = DateTime::local(2026, 12, 14, 9, 0);
        QTest::newRow("finished") << finished << false << false;
        Todo unsaved = plain;
        unsaved.id.reset();
        QTest::newRow("not on the server") << unsaved << false << false;
    }
    void startNowOffered() {
        QFETCH(Todo, task);
        QFETCH(bool, offered);
        QFETCH(bool, startable);
        QCOMPARE(startnow::offered(task), offered);
        QCOMPARE(startnow::startable(task), startable);
    }

    // Why the session stays on the task: one distinct notice for each reason the user can act on.
    void startNowOutcomes() {
        using F = AiHelper::Failure;
        using O = startnow::Outcome;
        const auto outcome = [](F failure, qsizetype steps, bool stored) {
            return startnow::outcomeOf(BreakButtonViewModel::Result{failure, steps, stored});
        };
        QCOMPARE(outcome(F::None, 3, true), O::FocusMode);
        QCOMPARE(outcome(F::None, 3, false), O::NotStored);
        QCOMPARE(outcome(F::None, 0, false), O::NoSteps);
        QCOMPARE(outcome(F::NoProvider, 0, false), O::NoService);
        QCOMPARE(outcome(F::TimedOut, 2, true), O::TimedOut); // a cut answer is no breakdown
        QCOMPARE(outcome(F::Failed, 0, false), O::Failed);
        QSet<QString> texts;
        for (const O o : {O::NoService, O::Failed, O::TimedOut, O::NoSteps, O::Busy})
            texts.insert(startnow::noticeText(o));
        QCOMPARE(texts.size(), 5);
        QVERIFY(!texts.contains(QString()));
        for (const O o : {O::FocusMode, O::NotStored, O::Left, O::NothingTyped, O::NotCreated, O::NotStartable})
            QVERIFY(startnow::noticeText(o).isEmpty());
    }

    // The sequence without a window: the session is pushed on the task, the steps stored with one
    // update, and when they do not come the reason is told once, in Chinese, instead of the chat
    // client's own notice, and the task is left as it was.
    void startNowBreakdown_data() {
        QTest::addColumn<QList<ScriptedServer::Response>>("answers");
        QTest::addColumn<bool>("withProvider");
        QTest::addColumn<int>("putStatus");
        QTest::addColumn<startnow::Outcome>("outcome");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("notices");
        const auto streamed = [](QList<QByteArray> pieces) {
            ScriptedServer::Response r;
            r.contentType = "text/event-stream";
            r.pieces = std::move(pieces);
            return r;
        };
        const QList<ScriptedServer::Response> good{streamed({chunk("站起来\n拿起扫把"), "data: [DONE]\n\n"})};
        QTest::newRow("steps stored") << good << true << 204 << startnow::Outcome::FocusMode
                                      << QStringList{"站起来", "拿起扫把"} << QStringList{};
        QTest::newRow("steps not stored")
            << good << true << 500 << startnow::Outcome::NotStored << QStringList{"站起来", "拿起扫把"}
            << QStringList{TodoController::kNetworkText};
        QTest::newRow("no service") << QList<ScriptedServer::Response>{} << false << 204 << startnow::Outcome::NoService
                                    << QStringList{} << QStringList{startnow::noticeText(startnow::Outcome::NoService)};
        ScriptedServer::Response refused;
        refused.status = 401;
        QTest::newRow("refused") << QList<ScriptedServer::Response>{refused} << true << 204 << startnow::Outcome::Failed
                                 << QStringList{} << QStringList{startnow::noticeText(startnow::Outcome::Failed)};
        ScriptedServer::Response silent;
        silent.neverAnswer = true;
        QTest::newRow("silent") << QList<ScriptedServer::Response>{silent} << true << 204 << startnow::Outcome::TimedOut
                                << QStringList{} << QStringList{startnow::noticeText(startnow::Outcome::TimedOut)};
        QTest::newRow("blank answer") << QList<ScriptedServer::Response>{streamed({chunk(" \n"), "data: [DONE]\n\n"})}
                                      << true << 204 << startnow::Outcome::NoSteps << QStringList{}
                                      << QStringList{startnow::noticeText(startnow::Outcome::NoSteps)};
    }
    void startNowBreakdown() {
        QFETCH(QList<ScriptedServer::Response>, answers);
        QFETCH(bool, withProvider);
        QFETCH(int, putStatus);
        QFETCH(startnow::Outcome, outcome);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, notices);
        server->setHandler([putStatus](const ScriptedServer::Request &r) {
            ScriptedServer::Response response;
            if (r.method == "PUT")
                response.status = putStatus;
            return response;
        });
        ScriptedServer chat;
        for (const auto &a : answers)
            chat.enqueue(a);
        QNetworkAccessManager network;
        AiHelper ai(&network, &fx->notices, fx->clock);
        AiProviders providers;
        if (withProvider)
            providers.apiConfigs.append({QStringLiteral("sk-test"), chat.url(), QStringLiteral("model")});
        ai.setProviders(providers);
        ai.setLimits(1s, 1s);
        ScreenServices services = screenServices(*fx);
        services.ai = &ai;

        const startnow::Outcome got = sync(startnow::startTask(startnow::servicesOf(services), *task->id));
        QCOMPARE(got, outcome);
        QCOMPARE(fx->navigator.top(), Screens::FocusView);
        QCOMPARE(fx->navigator.stack().constLast().properties.value(QStringLiteral("todoId")).toLongLong(), *task->id);
        QVERIFY(!fx->todos->isGenerating());
        QCOMPARE(contents(task->subtasks), steps);
        QTRY_COMPARE(received("POST", "/FocusItem/setfocus").size(), 1);
        // An answer without steps changes nothing; steps go with one update.
        QCOMPARE(received("PUT", "/FocusItem/").size(), steps.isEmpty() ? 0 : 1);
        QStringList shown;
        for (const auto &n : fx->notices.history())
            shown << n.text;
        QCOMPARE(shown, notices);
    }

    // A task that has its steps already goes straight to the session; one that is finished or
    // unknown opens nothing.
    void startNowWithoutABreakdown() {
        QNetworkAccessManager network;
        AiHelper ai(&network, &fx->notices, fx->clock);
        ScreenServices services = screenServices(*fx);
        services.ai = &ai;
        setSteps({step(QStringLiteral("a"), false)});
        QCOMPARE(sync(startnow::startTask(startnow::servicesOf(services), *task->id)), startnow::Outcome::FocusMode);
        QCOMPARE(fx->navigator.top(), Screens::FocusView);
        QVERIFY(!fx->todos->isGenerating());
        fx->navigator.replaceAll(Screens::HomeView);
        QCOMPARE(sync(startnow::startTask(startnow::servicesOf(services), 999)), startnow::Outcome::NotStartable);
        task->completeTime = DateTime::local(2026, 12, 14, 9, 0);
        QCOMPARE(sync(startnow::startTask(startnow::servicesOf(services), *task->id)), startnow::Outcome::NotStartable);
        QCOMPARE(fx->navigator.depth(), 1);
        QVERIFY(fx->notices.history().isEmpty());
    }

    // The sheet's start: when the server does not create the task the sheet keeps the text, stays
    // open and says so; nothing opens. Blank text does nothing at all.
    void startNowFromTheSheetKeepsTextTheServerRefused() {
        server->setHandler([](const ScriptedServer::Request &r) {
            ScriptedServer::Response response;
            if (r.method == "POST" && r.target == "/FocusItem/list")
                response.status = 500, response.body = R"({"error":"down"})";
            return response;
        });
        ScreenServices services = screenServices(*fx); // no chat service: names stay as typed
        AddTodoModel sheet(services);
        sheet.prepare();
        QSignalSpy closed(&sheet, &AddTodoModel::closeRequested);
        sheet.setText(QStringLiteral("  \n "));
        QCOMPARE(sync(sheet.startNowTask()), startnow::Outcome::NothingTyped);
        QVERIFY(received("POST", "/FocusItem/list").isEmpty());
        sheet.setText(QStringLiteral("写周报\n读书"));
        QCOMPARE(sync(sheet.startNowTask()), startnow::Outcome::NotCreated);
        QCOMPARE(received("POST", "/FocusItem/list").size(), 1);
        QCOMPARE(sheet.text(), QStringLiteral("写周报\n读书"));
        QVERIFY(!sheet.busy());
        QCOMPARE(closed.size(), 0);
        QCOMPARE(fx->navigator.depth(), 1);
        QCOMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.history().constFirst().text, startnow::kNotCreatedText);
        QCOMPARE(add_todo::takeUnsavedText(), QString()); // the open sheet holds it
    }
};

QTEST_MAIN(TestFocusRules)
#include "tst_focus_rules.moc"
