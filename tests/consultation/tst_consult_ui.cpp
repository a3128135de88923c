// The consultation in the application's own window, against a real task server and a scripted
// chat server, on a clock the test moves: the breathing path and the plan path to the focus
// session, and back to the screen that opened the consultation.
#include "app_rig.h"
#include "quick_items.h"
#include "support/screens.h"
#include "sync.h"
#include "test_env.h"
#include "window_setting.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

class TestConsultUi : public QObject, public WindowDriver {
    Q_OBJECT

    IsolatedHome home;
    ServerAppRig rig;

    // Moves the clock past the typing and the pause, and lets the frame timer see it and the
    // views cross-fade.
    void typed() {
        rig.clock.advanceMillis(60'000);
        settle();
        waitStill();
    }

private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QVERIFY(rig.start(QStringLiteral("consult-ui")));
        rig.useStreamingChatServer(rig.aiServer);
        QList<Todo> tasks(2);
        tasks[0].name = QStringLiteral("整理书桌");
        tasks[0].status = 0;
        tasks[1].name = QStringLiteral("写周报");
        tasks[1].status = 0;
        QVERIFY(sync(rig.todos()->createTodo(tasks)));
        // Only items faded fully in count: the views cross-fade.
        counted = Seen::Opaque;
        openRootWindow(rig);
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
    }

    void breathingPathToFocus() {
        QVERIFY(rig.navigator().push(Screens::QuestionPage));
        settle();
        rig.clock.advanceMillis(1000); // ten characters typed
        QTRY_COMPARE(textOf(QStringLiteral("questionText")), QStringLiteral("你有 2 个待办事项_"));
        shotAsIs(QStringLiteral("consult_typing"));
        typed();
        click(QStringLiteral("answer_0"));
        typed();
        shotAsIs(QStringLiteral("consult_select"));
        click(QStringLiteral("selectRow_1"));
        typed();
        click(QStringLiteral("answer_3")); // "我不想做！"
        typed();
        click(QStringLiteral("answer_0"));
        QTRY_COMPARE(rig.navigator().top(), Screens::BreathingPage);
        settle();
        const QStringList stages{QStringLiteral("inhale"), QStringLiteral("hold"), QStringLiteral("exhale")};
        const QList<int> seconds{2500, 3500, 5000};
        const QStringList names{QStringLiteral("吸气"), QStringLiteral("屏息"), QStringLiteral("呼气")};
        for (int i = 0; i < stages.size(); ++i) {
            rig.clock.advanceMillis(seconds[i]);
            QTRY_COMPARE(textOf(QStringLiteral("breathStage")), names[i]);
            shotAsIs(QStringLiteral("breathing_") + stages[i]);
        }
        rig.clock.advanceMillis(48'000);
        QTRY_VERIFY(item(QStringLiteral("breathDone")));
        shotAsIs(QStringLiteral("breathing_finished"));
        click(QStringLiteral("breathReturn"));
        QTRY_COMPARE(rig.navigator().top(), Screens::QuestionPage);
        typed();
        click(QStringLiteral("answer_0")); // "好的,我承诺…"
        QTRY_COMPARE(rig.navigator().top(), Screens::FocusView);
        settle();
        QTRY_COMPARE(textOf(QStringLiteral("focusName")), QStringLiteral("写周报"));
        QCOMPARE(rig.navigator().depth(), 2);
        rig.navigator().back();
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        settle();
    }

    // The answers vanish while a question types and fade in once it has been typed; while the
    // plan has not begun, the page says that it is coming instead of staying blank.
    void answersFadeInAndPlanWaits() {
        rig.aiServer.setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Response r;
            r.neverAnswer = true;
            return r;
        });
        QVERIFY(rig.navigator().push(Screens::QuestionPage));
        settle();
        QObject *vm = item(QStringLiteral("questionPage"))->property("viewModel").value<QObject *>();
        QQuickItem *answers = findItem(window, QStringLiteral("answers"));
        QVERIFY(answers);
        QCOMPARE(answers->opacity(), 0.0);
        rig.clock.advanceMillis(60'000);
        QMetaObject::invokeMethod(vm, "tick"); // the typing ends here, not on the frame timer
        QVERIFY(!vm->property("isTyping").toBool());
        QVERIFY2(answers->opacity() < 0.5, "the answers appear at once instead of fading in");
        QTRY_COMPARE(answers->opacity(), 1.0);

        click(QStringLiteral("answer_0"));
        QTRY_VERIFY(findItem(window, QStringLiteral("selectList")));
        answers = nullptr;
        QTRY_VERIFY((answers = findItem(window, QStringLiteral("answers"))) && answers->opacity() == 0.0);
        typed();
        click(QStringLiteral("selectRow_0"));
        typed();
        click(QStringLiteral("answer_0")); // "任务模糊…": the plan is asked for and does not come
        QTRY_VERIFY(item(QStringLiteral("planWaiting")));
        QCOMPARE(textOf(QStringLiteral("planWaitingText")), QStringLiteral("正在思考…"));
        QVERIFY(vm->property("awaitingPlan").toBool());
        shotAsIs(QStringLiteral("consult_plan_waiting"));
        rig.navigator().back();
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        settle();
    }

    void planPathToFocus() {
        rig.aiServer.setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Response r;
            r.contentType = "text/event-stream";
            for (const QString &p : {QStringLiteral("```markdown\n## 第一步\n"), QStringLiteral("- 打开文档\n- 写下标题\n"),
                                     QStringLiteral("\n**现在就开始！**\n```")})
                r.pieces << ScriptedServer::chatStreamEvent(p);
            r.pieces << QByteArray("data: [DONE]\n\n");
            r.pieceDelayMs = 100;
            return r;
        });
        QVERIFY(rig.navigator().push(Screens::QuestionPage));
        typed();
        click(QStringLiteral("answer_0"));
        typed();
        click(QStringLiteral("selectRow_0"));
        typed();
        click(QStringLiteral("answer_0")); // "任务模糊…"
        QTRY_VERIFY(item(QStringLiteral("answer_0")));
        QVERIFY(!item(QStringLiteral("planWaiting"))); // gone with the first text
        settle();
        shotAsIs(QStringLiteral("consult_plan"));
        click(QStringLiteral("answer_0"));
        QTRY_COMPARE(rig.navigator().top(), Screens::FocusView);
        QTRY_COMPARE(textOf(QStringLiteral("focusName")), QStringLiteral("整理书桌"));
        rig.navigator().back();
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
    }
};

QTEST_MAIN(TestConsultUi)
#include "tst_consult_ui.moc"
