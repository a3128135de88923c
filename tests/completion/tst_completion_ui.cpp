// Completing a task through the real rating dialog against a real task server: the dialog's
// looks at level 1 and 5, the double press, the task completed on the server with its rating
// and time, the balance raised, and screenshots of the count-up overlay and a confetti burst.
#include "quick_items.h"
#include "app_setup.h"
#include "feedback/app_feedback.h"
#include "feedback/confetti.h"
#include "feedback/point_animation.h"
#include "feedback/sound_service.h"
#include "app_rig.h"
#include "support/screens.h"
#include "sync.h"
#include "completion_flow.h"
#include "difficulty_selector.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The window's contents (see loadHostWindow).
const char *kHostBody = R"QML(
    property var outcome: undefined

    function complete(todoId) {
        CompletionFlow.completeTask(home, todoId, function (completed) { window.outcome = completed })
    }

    Rectangle {
        id: home
        objectName: "homeScreen"
        anchors.fill: parent
        color: "#FAFAFA"
        Column {
            x: 24; y: 40; spacing: 12
            Repeater {
                model: 6
                Rectangle {
                    width: 452; height: 64; radius: 12; color: "white"; border.color: "#EEEEEE"
                    Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "📚 任务 " + (index + 1); font.pixelSize: 16 }
                }
            }
        }
    }
    FeedbackLayer {}
)QML";

} // namespace

class TestCompletionUi : public QObject, public WindowDriver {
    Q_OBJECT

    LocalTaskServer server;

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(LocalTaskServer::binaryPath()), "quillmere-server is not built");
        QVERIFY(server.start());
    }

    void completesATaskThroughTheDialog() {
        // The application root with the window's own count-up, sound (silent) and confetti.
        AppRig rig;
        rig.build(server.url(), /*systemClock=*/true);
        QVERIFY(rig.logIn(QStringLiteral("ui-user")));
        TodoController *todos = rig.todos();
        PointAnimation &overlay = *rig.app->pointAnimation();
        ConfettiController &confetti = *rig.app->confetti();
        Todo todo;
        todo.name = QStringLiteral("📚 写周报");
        todo.content = QString();
        todo.level = 1;
        todo.status = 0;
        todo.index = 1;
        QVERIFY(sync(todos->createTodo({todo})));
        sync(todos->fetchAllTodos());
        QCOMPARE(todos->todos().size(), 1);
        const TodoPtr task = todos->todos().at(0);
        QVERIFY(task->id && !task->isCompleted());
        QVERIFY(sync(todos->setFocusTodo(*task->id)));
        rig.navigator().replaceAll(Screens::HomeView);

        drive(rig.loadHost(QStringLiteral("completion_test_host"), kHostBody));
        QVERIFY(window);

        // The right swipe of the home screen calls this entry point.
        QMetaObject::invokeMethod(window, "complete", Q_ARG(QVariant, QVariant(*task->id)));
        QTRY_VERIFY(findItem(window, QStringLiteral("submitButton")));
        QQuickItem *submit = findItem(window, QStringLiteral("submitButton"));
        waitStill(); // the opening transition
        QCOMPARE(findItem(window, QStringLiteral("levelLabel"))->property("text").toString(), QStringLiteral("轻松完成"));
        shot(QStringLiteral("rating-level1"));

        clickItem(window, findItem(window, QStringLiteral("levelButton5")));
        QTRY_COMPARE(findItem(window, QStringLiteral("levelNumber"))->property("text").toString(),
                     QStringLiteral("难度系数 Lv.5"));
        waitStill(); // size and colour transitions
        QCOMPARE(findItem(window, QStringLiteral("levelLabel"))->property("text").toString(), QStringLiteral("极限挑战"));
        QTRY_COMPARE(submit->property("color").value<QColor>(), QColor(0xFFF44336));
        shot(QStringLiteral("rating-level5"));

        // Level 3, then "领取奖励" twice in quick succession: one close, one completion.
        clickItem(window, findItem(window, QStringLiteral("levelButton3")));
        QTRY_COMPARE(findItem(window, QStringLiteral("levelLabel"))->property("text").toString(), QStringLiteral("中等难度"));
        clickItem(window, submit);
        QVERIFY(findItem(window, QStringLiteral("submitSpinner")));
        QVERIFY(!findItem(window, QStringLiteral("submitText")));
        clickItem(window, submit);
        QTRY_VERIFY(window->property("outcome").isValid());
        QCOMPARE(window->property("outcome").toBool(), true);
        QCOMPARE(task->level, 3);
        QVERIFY(task->completeTime);
        QVERIFY(!todos->focusTodo());

        // The award arrives: the overlay counts from 0, the sound plays, confetti flies.
        QTRY_VERIFY(overlay.showing());
        QCOMPARE(overlay.from(), 0);
        const qint64 award = overlay.to();
        QVERIFY(award >= 0 && award <= 20000);
        QTRY_COMPARE(todos->points(), award);
        QTRY_COMPARE(rig.sound.played, 1);
        QVERIFY(confetti.active());
        QTRY_VERIFY(!findItem(window, QStringLiteral("springDifficultySelector")) &&
                    !findItem(window, QStringLiteral("submitButton")));

        // What the server holds, seen from a second session.
        StoreFixture observer(server.url());
        observer.createStores();
        QVERIFY(sync(observer.auth->login(QStringLiteral("ui-user"), QStringLiteral("pw-ui-user"))));
        observer.clock.set(QDateTime::currentMSecsSinceEpoch() * 1000); // today's account
        QTRY_VERIFY_WITH_TIMEOUT((sync(observer.todos->fetchAllTodos()), observer.todos->todos().size() == 1 &&
                                  observer.todos->todos().at(0)->isCompleted()),
                                 10000);
        const TodoPtr stored = observer.todos->todos().at(0);
        QCOMPARE(stored->level, 3);
        QCOMPARE(stored->completeTime->format(QStringLiteral("HH:mm")),
                 task->completeTime->format(QStringLiteral("HH:mm")));
        QCOMPARE(observer.todos->points(), award);
        QCOMPARE(observer.todos->focusTodoId(), -1);

        // Screenshots: the overlay frozen mid-count, then a burst of confetti held mid-flight.
        confetti.clear();
        overlay.show(123456, 123456 + 16888);
        overlay.freezeAt(700);
        // The QML layer shows the very overlay that the feedback sink drives.
        QCOMPARE(rig.engine->singletonInstance<PointAnimation *>(qmlTypeId("Quillmere", 1, 0, "PointAnimation")),
                 &overlay);
        QTRY_VERIFY(findItem(window, QStringLiteral("pointCard")));
        QCOMPARE(findItem(window, QStringLiteral("awardText"))->property("text").toString(), QStringLiteral("+168.88"));
        const QString midCount = findItem(window, QStringLiteral("balanceText"))->property("text").toString();
        QVERIFY2(midCount > QStringLiteral("1234.56") && midCount < QStringLiteral("1403.44"), qPrintable(midCount));
        shot(QStringLiteral("overlay-midcount"));
        overlay.remove();
        ConfettiOptions burst;
        burst.particleCount = 90;
        burst.angle = 90;
        burst.spread = 60;
        burst.colors = {0xFF26CCFF, 0xFFA25AFD, 0xFFFF5E7E, 0xFFFCFF42, 0xFFFFA62D, 0xFFFF36FF};
        confetti.launch(burst);
        QTRY_VERIFY(qobject_cast<ConfettiView *>(findItem(window, QStringLiteral("confettiView"))));
        auto *confettiView = qobject_cast<ConfettiView *>(findItem(window, QStringLiteral("confettiView")));
        confettiView->setRunning(false);
        confetti.advance(18);
        shot(QStringLiteral("confetti-burst"));
        confettiView->setRunning(true);
        QTRY_VERIFY_WITH_TIMEOUT(!confetti.active(), 10000); // removed when done
    }
};

QTEST_MAIN(TestCompletionUi)
#include "tst_completion_ui.moc"
