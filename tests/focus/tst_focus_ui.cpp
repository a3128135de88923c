// The focus session in the application's own window, against a real task server and a scripted
// chat-completion server: opened from a task row, broken down by the AI, a step ticked for
// points, focus mode walked to the trophy, and the task completed back on the home screen.
#include "app_rig.h"
#include "press_guard.h"
#include "quick_items.h"
#include "support/screens.h"
#include "sync.h"
#include "test_env.h"
#include "window_setting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {

QByteArray chunk(const QString &content) { return ScriptedServer::chatStreamEvent(content); }

} // namespace

class TestFocusUi : public QObject, public WindowDriver {
    Q_OBJECT

    IsolatedHome home;
    ServerAppRig rig;

    // Presses the focus button of the task's row on the home screen; the session opens.
    void pressFocusButton(qint64 id) {
        const QString row = QStringLiteral("nowRow_%1").arg(id);
        QTRY_VERIFY(item(row));
        QQuickItem *focusButton = nullptr;
        for (QQuickItem *i : allItems(item(row)))
            if (i->objectName() == u"focusButton" && i->isVisible())
                focusButton = i;
        QVERIFY(focusButton);
        clickItem(window, focusButton);
        QTRY_COMPARE(rig.navigator().top(), Screens::FocusView);
    }

private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QVERIFY2(QFile::exists(LocalTaskServer::binaryPath()), "quillmere-server is not built");
        // The server's "today" is the real one, so the app asks by the real clock.
        QVERIFY(rig.start(QStringLiteral("focus-user"), /*systemClock=*/true));
        rig.useStreamingChatServer(rig.aiServer);

        Todo todo;
        todo.name = QStringLiteral("打扫房间");
        todo.content = QStringLiteral("周末前");
        todo.status = 0;
        todo.index = 1;
        todo.level = 1;
        todo.color = QStringLiteral("4280391411");
        QVERIFY(sync(rig.todos()->createTodo({todo})));
        sync(rig.todos()->fetchAllTodos());
        QCOMPARE(rig.todos()->todos().size(), 1);

        openRoot(rig);
        QVERIFY(window);
    }

    void focusSessionFromRowToCompletion() {
        const TodoPtr task = rig.todos()->todos().at(0);
        const qint64 id = *task->id;
        // The row's focus button: the task is focused and the session opens with its dot.
        pressFocusButton(id);
        QTRY_COMPARE(rig.todos()->focusTodoId(), id);
        settle();
        QTRY_VERIFY(item(QStringLiteral("todo_focus_%1").arg(id)));
        QCOMPARE(textOf(QStringLiteral("focusTitle")), QStringLiteral("任务详情"));
        QCOMPARE(textOf(QStringLiteral("focusName")), QStringLiteral("打扫房间"));
        QVERIFY(item(QStringLiteral("breakButton")));
        QVERIFY(!item(QStringLiteral("startFocusMode")));
        shot(QStringLiteral("focus_breakdown_panel"));

        // The breakdown streams in slowly enough to be seen, then becomes three steps.
        ScriptedServer::Response answer;
        answer.contentType = "text/event-stream";
        answer.pieces = {chunk(QStringLiteral("站起来\n")), chunk(QStringLiteral("拿起扫把\n")),
                         chunk(QStringLiteral("\n扫第一块地")), "data: [DONE]\n\n"};
        answer.pieceDelayMs = 600;
        rig.aiServer.enqueue(answer);
        click(QStringLiteral("generateSteps"));
        QTRY_VERIFY(textOf(QStringLiteral("liveAnswer")).contains(QStringLiteral("拿起扫把")));
        QVERIFY(!item(QStringLiteral("breakButton")));
        shot(QStringLiteral("focus_streaming"));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("stepCard2")), 5000);
        QVERIFY(!rig.todos()->isGenerating());
        QCOMPARE(textOf(QStringLiteral("stepText0")), QStringLiteral("站起来"));
        QCOMPARE(textOf(QStringLiteral("stepText2")), QStringLiteral("扫第一块地"));
        QVERIFY(!item(QStringLiteral("stepCard3")));

        // Ticking a step pays a little: the balance the server reports rises.
        const qint64 before = rig.todos()->points();
        click(QStringLiteral("stepCheck0"));
        QTRY_VERIFY(rig.todos()->points() > before);
        QVERIFY(rig.todos()->points() - before <= 20);
        QTRY_VERIFY(item(QStringLiteral("stepText0"))->property("font").value<QFont>().strikeOut());
        shot(QStringLiteral("focus_overview"));

        // The step editor starts with the steps, one per line.
        click(QStringLiteral("editSteps"));
        QTRY_VERIFY(item(QStringLiteral("stepEditorField")));
        QCOMPARE(textOf(QStringLiteral("stepEditorField")), QStringLiteral("站起来\n拿起扫把\n扫第一块地"));
        shot(QStringLiteral("focus_step_editor"));
        // Esc closes the sheet in front, and only the sheet.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!item(QStringLiteral("stepEditorField")));
        QCOMPARE(rig.navigator().top(), Screens::FocusView);
        QCOMPARE(textOf(QStringLiteral("focusTitle")), QStringLiteral("任务详情"));
        click(QStringLiteral("editSteps"));
        QTRY_VERIFY(item(QStringLiteral("stepEditorField")));
        click(QStringLiteral("closeStepEditor"));
        QTRY_VERIFY(!item(QStringLiteral("stepEditorField")));

        // Focus mode: Esc leaves it and keeps the screen; then step by step to the trophy.
        click(QStringLiteral("startFocusMode"));
        QTRY_COMPARE(textOf(QStringLiteral("focusTitle")), QStringLiteral("正在专注..."));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(textOf(QStringLiteral("focusTitle")), QStringLiteral("任务详情"));
        QCOMPARE(rig.navigator().top(), Screens::FocusView);
        click(QStringLiteral("startFocusMode"));
        QTRY_COMPARE(textOf(QStringLiteral("currentStep")), QStringLiteral("拿起扫把"));
        shot(QStringLiteral("focus_mode"));
        click(QStringLiteral("finishStep"));
        QTRY_COMPARE(textOf(QStringLiteral("currentStep")), QStringLiteral("扫第一块地"));
        QTest::qWait(PressGuard::interval()); // a press at once would be taken for a double press
        click(QStringLiteral("finishStep"));
        QTRY_VERIFY(item(QStringLiteral("completeMainTask")));
        shot(QStringLiteral("focus_trophy"));

        // "完成主任务": the rating, then home with the task among the completed ones.
        click(QStringLiteral("completeMainTask"));
        QTRY_VERIFY(item(QStringLiteral("submitButton")));
        waitStill(); // the dialog's entrance
        click(QStringLiteral("submitButton"));
        QTRY_COMPARE(rig.navigator().depth(), 1); // the root, which shows the home screen
        QTRY_VERIFY(item(QStringLiteral("homeView")));
        // The store's own object: a fetch meanwhile replaces the one taken at the start.
        const auto completedInStore = [&] {
            const TodoListModel &list = rig.todos()->todos();
            const TodoPtr now = list.at(list.indexWhere([id](const Todo &t) { return t.id == id; }));
            return now && now->isCompleted();
        };
        QTRY_VERIFY(completedInStore());
        QTRY_COMPARE(rig.todos()->focusTodoId(), -1);
        settle();
        click(QStringLiteral("completedGroupHeader"));
        QTRY_VERIFY(item(QStringLiteral("completedRow_%1").arg(id)));
        QVERIFY(!item(QStringLiteral("nowRow_%1").arg(id)));

        // What the server holds: completed, every step finished.
        StoreFixture observer(rig.taskServer.url());
        observer.createStores();
        QVERIFY(sync(observer.auth->login(QStringLiteral("focus-user"), QStringLiteral("pw-focus-user"))));
        observer.clock.set(QDateTime::currentMSecsSinceEpoch() * 1000);
        QTRY_VERIFY_WITH_TIMEOUT((sync(observer.todos->fetchAllTodos()), observer.todos->todos().size() == 1 &&
                                  observer.todos->todos().at(0)->isCompleted()),
                                 10000);
        const TodoPtr stored = observer.todos->todos().at(0);
        QCOMPARE(stored->subtasks->size(), 3);
        for (const Subtask &s : *stored->subtasks)
            QVERIFY(s.isComplete);
        shot(QStringLiteral("focus_back_home"));
    }

    // A session opened on a task that already has steps shows its progress bar; a double press
    // on the round button finishes the step on screen once, on screen and on the server.
    void sessionOnATaskWithStepsAndADoublePress() {
        Todo todo;
        todo.name = QStringLiteral("写周报");
        todo.status = 0;
        todo.index = 2;
        todo.level = 1;
        QList<Subtask> steps;
        for (const QString &text : {QStringLiteral("打开文档"), QStringLiteral("写第一行"), QStringLiteral("发出去")}) {
            Subtask s;
            s.content = text;
            steps << s;
        }
        todo.subtasks = steps;
        QVERIFY(sync(rig.todos()->createTodo({todo})));
        sync(rig.todos()->fetchAllTodos());
        settle();
        TodoPtr task;
        for (const TodoPtr &t : rig.todos()->todos().items())
            if (t->name == todo.name)
                task = t;
        QVERIFY(task);
        const qint64 id = *task->id;
        pressFocusButton(id);
        settle();

        QTRY_VERIFY(item(QStringLiteral("focusProgress")));
        QQuickItem *bar = item(QStringLiteral("focusProgress"));
        QVERIFY(bar->isVisible());
        QTRY_VERIFY(bar->width() > 300);
        QCOMPARE(bar->height(), 4.0);
        shot(QStringLiteral("focus_opened_with_steps"));

        click(QStringLiteral("startFocusMode"));
        QTRY_COMPARE(textOf(QStringLiteral("currentStep")), QStringLiteral("打开文档"));
        QTest::qWait(PressGuard::interval()); // the step has been seen long enough for a deliberate press
        const qint64 before = rig.todos()->points();
        doublePress(QStringLiteral("finishStep"));
        QTRY_COMPARE(textOf(QStringLiteral("currentStep")), QStringLiteral("写第一行"));
        QTRY_VERIFY(rig.todos()->points() > before);
        QTest::qWait(500); // room for a second change, were one on its way
        QCOMPARE(textOf(QStringLiteral("currentStep")), QStringLiteral("写第一行"));
        const qint64 award = rig.todos()->points() - before;
        QVERIFY2(award >= 50 && award <= 100, qPrintable(QString::number(award))); // paid once

        StoreFixture observer(rig.taskServer.url());
        observer.createStores();
        QVERIFY(sync(observer.auth->login(QStringLiteral("focus-user"), QStringLiteral("pw-focus-user"))));
        observer.clock.set(QDateTime::currentMSecsSinceEpoch() * 1000);
        sync(observer.todos->fetchAllTodos());
        TodoPtr stored;
        for (const TodoPtr &t : observer.todos->todos().items())
            if (t->id == id)
                stored = t;
        QVERIFY(stored);
        QList<bool> marks;
        for (const Subtask &s : *stored->subtasks)
            marks << s.isComplete;
        QCOMPARE(marks, QList<bool>({true, false, false}));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(textOf(QStringLiteral("focusTitle")), QStringLiteral("任务详情"));
    }
};

QTEST_MAIN(TestFocusUi)
#include "tst_focus_ui.moc"
