// The completion flow against a scripted task server, with the rating dialog answered by the
// test: what a rating stores, which requests leave in which order, and what a dismissal, a
// failed award or a closed screen change.
#include "completion_flow.h"
#include "difficulty_selector.h"
#include "home_view_model.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "screen_fixture.h"
#include "support/console.h"
#include "support/screens.h"
#include "sync.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Answers the rating with what the test put in, at once.
class ScriptedRating final : public RatingDialogHost {
public:
    // No value means the dialog was dismissed. A map means it was confirmed, even an empty one,
    // for which the flow falls back to its own defaults.
    std::optional<QVariantMap> answer;
    // Lets a test prove that the dialog was not opened at all.
    int shown = 0;
    // The screen passed in is ignored and nothing is awaited, so the answer is ready as soon as
    // the coroutine runs.
    QCoro::Task<std::optional<QVariantMap>> showRating(QPointer<QObject>) override {
        ++shown;
        co_return answer;
    }
};

// Builds the same two entries that DifficultySelector reports on submit, with the points taken
// from its own table so that they always fit the level.
QVariantMap rating(int level) {
    return {{QStringLiteral("difficulty"), level},
            {QStringLiteral("basePoints"), DifficultySelector::levelInfo(level).basePoints}};
}

} // namespace

// Test functions set the scripted answer, run the flow through sync() and read the effects from
// the fixture's stores, navigator, feedback and notices, and from the requests the server
// received. The flow finishes without waiting for the server, so whatever depends on an answer is
// awaited with QTRY. init() installs the ordinary answers; functions that need a slow or refusing
// server replace the handler before starting the flow.
class TestCompletionFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<StoreFixture> fx;
    // A plain member, so the address given to each new flow stays valid; init() resets it by
    // assignment.
    ScriptedRating dialogs;
    std::unique_ptr<CompletionFlow> flow;
    TodoPtr task;
    // The handler reads this when a request arrives, not when it is installed, so a test can still
    // change it after init().
    qint64 pointsStatus = 200;

    // Answers like a task server: the balance for an award, 200 for the focus, 204 for a task.
    void answerLikeAServer(qint64 balanceBefore) {
        server->setHandler([this, balanceBefore](const ScriptedServer::Request &r) {
            ScriptedServer::Response response;
            if (r.target == "/Reward/points") {
                response.status = int(pointsStatus);
                // The award travels as bare digits, and the answer is the new balance: 1000 before
                // and an award of 100 give "1100".
                response.body = QByteArray::number(balanceBefore + r.body.toLongLong());
                response.contentType = "text/plain";
            } else {
                response.status = r.target == "/FocusItem/setfocus" ? 200 : 204;
            }
            return response;
        });
    }

    ScriptedServer::Request requestTo(const QByteArray &target) const {
        // Without a match the result is a default request, whose empty body would read as an award
        // of 0. Callers therefore wait for the requests to arrive first.
        for (const auto &r : server->requests())
            if (r.target == target)
                return r;
        return {};
    }

private slots:
    void initTestCase() {
    }

    void init() {
        server = std::make_unique<ScriptedServer>();
        fx = std::make_unique<StoreFixture>(server->url());
        fx->createStores();
        // Delivers the events posted while the stores were being created, before the task, focus
        // and points of the test are put in.
        QCoreApplication::processEvents();
        // The clock counts microseconds, hence the milliseconds times 1000. QDateTime takes the
        // system's time zone here, which makes 09:41:07 a local time.
        fx->clock.set(QDateTime(QDate(2026, 12, 15), QTime(9, 41, 7)).toMSecsSinceEpoch() * 1000);
        task = std::make_shared<Todo>();
        task->id = 42;
        task->name = QStringLiteral("写周报");
        // The list, the focus and the test share one object, so what the flow writes can be read
        // back through `task`.
        fx->todos->todos().replaceAll({task});
        fx->todos->setFocusTodoLocally(task);
        fx->todos->setPoints(1000);
        // Two screens are stacked so that going back after a completion has somewhere to go; a
        // depth of 2 later shows that nothing went back.
        fx->navigator.replaceAll(Screens::HomeView);
        fx->navigator.push(Screens::FocusView);
        dialogs = {};
        pointsStatus = 200;
        flow = std::make_unique<CompletionFlow>(fx->todos, &fx->navigator, fx->clock, &dialogs);
        answerLikeAServer(1000);
    }

    void cleanup() {
        // The flow goes first because it holds pointers to the fixture's navigator and to the
        // dialogs. The fixture follows, before the server its stores talk to.
        flow.reset();
        fx.reset();
        server.reset();
        task.reset();
    }

    void aRatingCompletesTheTask_data() {
        QTest::addColumn<std::optional<QVariantMap>>("answer");
        QTest::addColumn<qint64>("level");
        // The base points of the rating are the upper limit of a random award, not the award
        // itself.
        QTest::addColumn<qint64>("ceiling");
        QTest::newRow("level 3") << std::optional(rating(3)) << qint64(3) << qint64(20000);
        QTest::newRow("level 5") << std::optional(rating(5)) << qint64(5) << qint64(50000);
        // A confirmed answer without entries still completes the task. Its ceiling of 1000 is the
        // flow's own fallback, not the 5000 that the table gives for level 1.
        QTest::newRow("entries absent: level 1, ceiling 1000") << std::optional(QVariantMap{}) << qint64(1)
                                                               << qint64(1000);
    }

    void aRatingCompletesTheTask() {
        QFETCH(std::optional<QVariantMap>, answer);
        QFETCH(qint64, level);
        QFETCH(qint64, ceiling);
        dialogs.answer = answer;
        QObject screen;

        // The result says that the rating was accepted; the three requests may still be unanswered
        // at this point.
        QVERIFY(sync(flow->CompeleteTask(&screen, task)));

        // The object in the store's list carries the rating and the local completion time at once.
        QCOMPARE(fx->todos->todos().at(0).get(), task.get());
        QCOMPARE(task->level, level);
        QVERIFY(task->completeTime && task->completeTime->isLocal());
        QCOMPARE(task->completeTime->format(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 QStringLiteral("2026-12-15 09:41:07"));
        QVERIFY(!fx->todos->focusTodo());
        QCOMPARE(fx->navigator.screens(), QStringList{Screens::HomeView}); // went back

        // Points, focus, task: sent in this order, none waited for by the flow (they may arrive
        // in another order, on parallel connections).
        QTRY_COMPARE(server->requests().size(), 3);
        // The record of sent requests also holds those from before the completion, so only the
        // last three are compared. It keeps the order of sending, whereas the server's list keeps
        // the order of arrival.
        QCOMPARE(fx->network.sent.mid(fx->network.sent.size() - 3),
                 (QList<QByteArray>{"POST /Reward/points", "POST /FocusItem/setfocus", "PUT /FocusItem/42"}));
        const qint64 award = requestTo("/Reward/points").body.toLongLong();
        // The award is drawn at random, so only its range can be checked; the message prints the
        // value if it falls outside.
        QVERIFY2(award >= 0 && award <= ceiling, QByteArray::number(award));
        // A body of -1 tells the server that no task has the focus any more.
        QCOMPARE(requestTo("/FocusItem/setfocus").body, QByteArray("-1"));
        const QJsonObject sent = QJsonDocument::fromJson(requestTo("/FocusItem/42").body).object();
        QCOMPARE(sent.value("level").toInteger(), level);
        // Only the start is compared, which leaves the fraction of a second and any zone suffix
        // open.
        QVERIFY(sent.value("completeTime").toString().startsWith("2026-12-15T09:41:07"));

        // The sound comes once the award has been answered, so waiting for it makes the points and
        // counters below ready to read.
        QTRY_COMPARE(fx->feedback.sounds, 1);
        QCOMPARE(fx->todos->points(), 1000 + award);
        QCOMPARE(fx->feedback.counts.size(), 1);
        QCOMPARE(fx->feedback.counts.at(0).from, 1000);
        QCOMPARE(fx->feedback.counts.at(0).to, 1000 + award);
        QCOMPARE(fx->feedback.confetti.size(), 1);
    }

    void theRowShowsCompletedBeforeTheServerAnswers() {
        // A slow server: the completed task must not spring back into "now" meanwhile.
        server->setHandler([](const ScriptedServer::Request &r) {
            ScriptedServer::Response response;
            response.status = r.target == "/FocusItem/42" ? 204 : 200;
            response.body = r.target == "/Reward/points" ? "1100" : "";
            // Each answer is held back for a second, so the first checks after the flow see the
            // state before the server has spoken.
            response.headDelayMs = 1000;
            return response;
        });
        // With status 0 and no completion time the task is listed under now(), where the view
        // model has to find it first.
        task->status = 0;
        HomeViewModel home(screenServices(*fx));
        QCOMPARE(home.now().size(), 1);
        dialogs.answer = rating(1);
        QObject screen;
        QVERIFY(sync(flow->CompeleteTask(&screen, task)));
        QCOMPARE(home.now().size(), 0);
        QCOMPARE(home.completed().size(), 1);
        QVERIFY(fx->network.waitAnswered()); // the late answers, applied
        // Checked a second time because applying a late answer could also move the row back.
        QCOMPARE(home.now().size(), 0);
        QCOMPARE(home.completed().size(), 1);
    }

    void awardsStayWithinZeroAndTheCeiling() {
        // Many level-3 completions with the seeded random: every award is in 0..20000, and the
        // draws are not stuck at one value.
        dialogs.answer = rating(3);
        QObject screen;
        QSet<qint64> awards;
        for (int i = 0; i < 40; ++i) {
            // Emptied on each round so that the count of three belongs to this completion alone;
            // waiting for all three also keeps a late one from slipping into the next round.
            server->clearRequests();
            QVERIFY(sync(flow->CompeleteTask(&screen, task)));
            // The three requests travel on parallel connections: pick the award by its path.
            QTRY_COMPARE(server->requests().size(), 3);
            // Starts at -1 so that a missing award request fails the range check, where 0 would
            // pass as a valid award.
            qint64 award = -1;
            for (const auto &request : server->requests())
                if (request.target == "/Reward/points")
                    award = request.body.toLongLong();
            QVERIFY2(award >= 0 && award <= 20000, QByteArray::number(award));
            awards.insert(award);
        }
        // Among 20001 possible values, repeats in 40 draws are rare; asking for more than 30
        // different ones leaves room for a few.
        QVERIFY(awards.size() > 30);
    }

    void aDismissalChangesNothing() {
        dialogs.answer = std::nullopt;
        // A copy of the value, since comparing the shared pointer later would only compare the
        // task with itself.
        const Todo before = *task;
        QObject screen;
        QVERIFY(!sync(flow->CompeleteTask(&screen, task)));
        QCOMPARE(*task, before);
        QCOMPARE(fx->todos->focusTodo(), task); // the focus stays
        QCOMPARE(fx->navigator.depth(), 2);
        QTest::qWait(100); // nothing on its way either
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(fx->feedback.sounds, 0);
    }

    void aFailedAwardShowsNoGain() {
        pointsStatus = 500;
        dialogs.answer = rating(2);
        QObject screen;
        ConsoleCapture console;
        QVERIFY(sync(flow->CompeleteTask(&screen, task)));
        // The sound plays for a failed award too, so it also marks the moment when the failure has
        // been handled.
        QTRY_COMPARE(fx->feedback.sounds, 1);
        QCOMPARE(fx->todos->points(), 1000);
        QCOMPARE(fx->feedback.counts.size(), 0); // no points that were not stored
        QCOMPARE(fx->notices.text(), TodoController::kPointsNotSavedText);
        // The completion itself goes on.
        QTRY_COMPARE(server->requests().size(), 3);
        // The rating stays on the task: losing the award does not undo the completion.
        QCOMPARE(task->level, 2);
    }

    void aRefusedCompletionLeavesTheTaskOpen() {
        server->setHandler([](const ScriptedServer::Request &r) {
            ScriptedServer::Response response;
            // Only the update of the task is refused; the award and the focus succeed, so the
            // return to "now" can be put down to that one answer.
            response.status = r.target == "/FocusItem/42" ? 500 : 200;
            response.body = r.target == "/Reward/points" ? "1100" : "";
            return response;
        });
        task->status = 0;
        // Set to a level other than the rating of 4, so that restoring the old level can be told
        // apart from keeping the new one.
        task->level = 1;
        HomeViewModel home(screenServices(*fx));
        dialogs.answer = rating(4);
        QObject screen;
        QVERIFY(sync(flow->CompeleteTask(&screen, task)));
        QCOMPARE(home.completed().size(), 1); // at once
        QTRY_COMPARE(home.now().size(), 1);   // back once the server has refused
        QCOMPARE(home.completed().size(), 0);
        // The refusal undoes both fields the flow had written: the completion time is empty again
        // and the level is back at 1.
        QVERIFY(!task->completeTime);
        QCOMPARE(task->level, 1);
        QCOMPARE(fx->notices.title(), TodoController::kNetworkTitle);
    }

    void theScreenClosedBeforeTheAwardArrives() {
        // Completing from a screen that going back closes: the award comes after it is gone.
        dialogs.answer = rating(1);
        // Created on the heap because deleteLater() will delete it; the QPointer below turns null
        // when that has happened.
        auto *screen = new QObject;
        // Plays the part of a screen that closes when the flow goes back. The deletion waits for
        // the event loop, so it does not happen inside the flow's own call to the navigator.
        connect(&fx->navigator, &Navigator::popped, screen, &QObject::deleteLater);
        QPointer<QObject> guard(screen);
        QVERIFY(sync(flow->CompeleteTask(screen, task)));
        QTRY_VERIFY(guard.isNull());
        QTRY_COMPARE(fx->feedback.sounds, 1);
        // Sound and counter do not depend on the screen; only the confetti is left out once it has
        // gone.
        QCOMPARE(fx->feedback.counts.size(), 1);
        QCOMPARE(fx->feedback.confetti.size(), 0);
    }

    void theQmlEntryReportsTheOutcome() {
        // completeTask looks the task up by id and reports through `finished`.
        QSignalSpy finished(flow.get(), &CompletionFlow::finished);
        dialogs.answer = std::nullopt;
        // This entry returns nothing to wait on, so the signal is the only way to learn the
        // outcome: the task's id first, then whether it was completed.
        flow->completeTask(nullptr, 42);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        dialogs.answer = rating(4);
        flow->completeTask(nullptr, 7); // not in the store
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(finished.at(1).at(1).toBool(), false);
        // Still the one dialog from the dismissal above: an unknown id is reported as not
        // completed without asking for a rating.
        QCOMPARE(dialogs.shown, 1);
        flow->completeTask(nullptr, 42);
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(finished.at(2).at(0).toLongLong(), 42);
        QCOMPARE(finished.at(2).at(1).toBool(), true);
        QCOMPARE(task->level, 4);
    }
};

// The selector is tested alone, without stores or a server. submit() only starts a pause, and
// `finished` follows when it ends, so tests either wait for the signal or sit out the delay to
// prove that no second one comes.
class TestDifficultySelector : public QObject {
    Q_OBJECT

private slots:
    void levelsOfTheTable_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("label");
        // Written as 0xAARRGGBB, the layout that QColor::rgba() returns, with full opacity in the
        // top byte.
        QTest::addColumn<quint32>("argb");
        QTest::addColumn<qint64>("basePoints");
        QTest::newRow("1") << 1 << "轻松完成" << 0xFF4CAF50u << qint64(5000);
        QTest::newRow("2") << 2 << "简单任务" << 0xFF8BC34Au << qint64(10000);
        QTest::newRow("3") << 3 << "中等难度" << 0xFFFFC107u << qint64(20000);
        QTest::newRow("4") << 4 << "比较困难" << 0xFFFF9800u << qint64(30000);
        QTest::newRow("5") << 5 << "极限挑战" << 0xFFF44336u << qint64(50000);
    }

    void levelsOfTheTable() {
        QFETCH(int, level);
        QFETCH(QString, label);
        QFETCH(quint32, argb);
        QFETCH(qint64, basePoints);
        DifficultySelector selector;
        selector.select(level);
        QCOMPARE(selector.difficulty(), level);
        QCOMPARE(selector.label(), label);
        QCOMPARE(selector.color().rgba(), argb);
        QCOMPARE(selector.basePoints(), basePoints);
        QSignalSpy finished(&selector, &DifficultySelector::finished);
        selector.submit();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(1).toMap(),
                 (QVariantMap{{"difficulty", level}, {"basePoints", basePoints}}));
    }

    void confirmingUntouchedRatesLevelOne() {
        DifficultySelector selector;
        // Level 1 is chosen from the start, so confirming without a tap is a valid rating worth
        // that level's 5000 base points.
        QCOMPARE(selector.difficulty(), 1);
        QVERIFY(!selector.isSubmitting());
        QSignalSpy finished(&selector, &DifficultySelector::finished);
        selector.submit();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toMap().value("basePoints").toLongLong(), 5000);
    }

    void theSubmittingPause() {
        // A second press, and taps on levels, fall into the pause and change nothing; the
        // dialog closes once, with the level chosen before the press.
        DifficultySelector selector;
        selector.select(4);
        QSignalSpy finished(&selector, &DifficultySelector::finished);
        selector.submit();
        QVERIFY(selector.isSubmitting());
        QVERIFY(finished.isEmpty()); // not before the pause
        // isSubmitting() is already true, so this press must not start a second pause, nor may the
        // tap after it replace level 4.
        selector.submit();
        selector.select(2);
        QCOMPARE(selector.difficulty(), 4);
        QTRY_COMPARE(finished.size(), 1);
        QTest::qWait(DifficultySelector::kSubmitDelayMs + 100); // past the delay: no second one
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toMap().value("difficulty").toInt(), 4);
    }

    void aDismissalDuringThePauseWins() {
        DifficultySelector selector;
        QSignalSpy finished(&selector, &DifficultySelector::finished);
        selector.submit();
        // The dismissal reports at once or within the pause, and the pending submit must then stay
        // silent: one signal in all, with false and an empty map.
        selector.dismiss();
        QTest::qWait(DifficultySelector::kSubmitDelayMs + 100); // past the delay: no second one
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(finished.at(0).at(1).toMap().isEmpty());
    }
};

// Written by hand because the QTEST_MAIN macros run a single test class and there are two here.
int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    int status = 0;
    {
        // The block ends the first test object's life before the second is built, and both are
        // gone before the application object.
        TestDifficultySelector selector;
        // qExec() returns the number of failures. Or-ing the results keeps the exit status nonzero
        // if either class failed, where a plain assignment would let the second overwrite the
        // first.
        status |= QTest::qExec(&selector, argc, argv);
    }
    {
        TestCompletionFlow flow;
        status |= QTest::qExec(&flow, argc, argv);
    }
    return status;
}

#include "tst_completion_flow.moc"
