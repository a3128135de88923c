// "马上开始" in the application's own window, against a real task server and a scripted
// chat-completion server on loopback: from the home screen in three actions to focus mode on the
// new task's first step; a silent chat service leaving the session on the task with one notice;
// several lines; a double press; and the same start from a row's menu and the detail screen.
#include "app_rig.h"
#include "press_guard.h"
#include "quick_items.h"
#include "start_now.h"
#include "support/screens.h"
#include "sync.h"
#include "test_env.h"
#include "window_setting.h"

#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <chrono>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;
using namespace std::chrono_literals;

namespace {

QByteArray chunk(const QString &content) {
    return ScriptedServer::chatStreamEvent(content);
}

// What the chat service says: the emoji (whole answers) and the breakdown (streamed answers).
struct ChatScript {
    QString emoji = QStringLiteral("📝");
    QStringList steps{QStringLiteral("打开文档"), QStringLiteral("写第一行"), QStringLiteral("发出去")};
    int pieceDelayMs = 0;
    bool silent = false; // takes every request and never answers
};

} // namespace

class TestStartNowUi : public QObject, public WindowDriver {
    Q_OBJECT

    IsolatedHome home;
    ServerAppRig rig;
    ChatScript script;
    int emojiAsked = 0;
    int breakdownsAsked = 0;

    QObject *menu() { return window->findChild<QObject *>(QStringLiteral("todoMenu")); }

    // Every request by its path: whole answers carry the emoji, streams the steps.
    ScriptedServer::Response answer(const ScriptedServer::Request &request) {
        ScriptedServer::Response r;
        r.neverAnswer = script.silent;
        if (request.target.startsWith("/api/v3/")) {
            ++emojiAsked;
            r.body = AppRig::wholeAnswer(script.emoji);
            return r;
        }
        ++breakdownsAsked;
        r.contentType = "text/event-stream";
        for (qsizetype i = 0; i < script.steps.size(); ++i)
            r.pieces << chunk(script.steps.at(i) +
                              (i + 1 < script.steps.size() ? QStringLiteral("\n") : QString()));
        r.pieces << "data: [DONE]\n\n";
        r.pieceDelayMs = script.pieceDelayMs;
        return r;
    }

    TodoPtr taskNamed(const QString &name) const {
        for (const TodoPtr &t : rig.todos()->todos().items())
            if (t->name == name)
                return t;
        return nullptr;
    }

    // What the server holds for the account, read by a second client.
    QList<TodoPtr> stored() {
        StoreFixture observer(rig.taskServer.url());
        observer.createStores();
        if (!sync(observer.auth->login(QStringLiteral("startnow-user"), QStringLiteral("pw-startnow-user"))))
            return {};
        observer.clock.set(QDateTime::currentMSecsSinceEpoch() * 1000);
        sync(observer.todos->fetchAllTodos());
        return observer.todos->todos().items();
    }
    static QStringList contents(const std::optional<QList<Subtask>> &steps) {
        QStringList out;
        for (const Subtask &s : steps.value_or(QList<Subtask>()))
            out << s.content.value_or(QString());
        return out;
    }

    // Types as an input method commits text (as Chinese is typed).
    void type(const QString &text) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QGuiApplication::sendEvent(window->activeFocusItem(), &commit);
    }
    // The first of the three actions: "+" on the home screen.
    void openSheet() {
        click(QStringLiteral("addButton"));
        QTRY_VERIFY(item(QStringLiteral("addTodoText")));
        QTRY_VERIFY(item(QStringLiteral("addTodoText"))->hasActiveFocus());
    }
    void inFocusModeOn(const QString &step) {
        QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("currentStep")), step, 10000);
        QCOMPARE(textOf(QStringLiteral("focusTitle")), QStringLiteral("正在专注..."));
    }
    // Back to the home screen, whatever is open.
    void backHome() {
        QTRY_VERIFY_WITH_TIMEOUT(!rig.todos()->isGenerating(), 10000);
        for (int i = 0; i < 6 && rig.navigator().depth() > 1; ++i) {
            rig.navigator().back();
            settle();
        }
        QTRY_COMPARE(rig.navigator().depth(), 1);
        if (menu() && menu()->property("visible").toBool()) {
            QMetaObject::invokeMethod(menu(), "close");
            QTRY_VERIFY(!menu()->property("visible").toBool());
        }
        rig.notices().dismiss();
        settle();
    }
    void openMenuOf(qint64 id) {
        const QString row = QStringLiteral("nowRow_%1").arg(id);
        QTRY_VERIFY_WITH_TIMEOUT(item(row), 5000);
        settle();
        QQuickItem *dots = nullptr;
        for (QQuickItem *i : allItems(item(row)))
            if (i->objectName() == u"menuButton" && i->isVisible())
                dots = i;
        QVERIFY(dots);
        // Scrolled into the window: earlier tests have filled the list.
        QQuickItem *flick = item(QStringLiteral("taskFlick"));
        QVERIFY(flick);
        const qreal y = dots->mapToItem(flick, QPointF(0, 0)).y();
        const qreal top = flick->property("originY").toReal();
        const qreal bottom = top + flick->property("contentHeight").toReal() - flick->height();
        const qreal wanted = flick->property("contentY").toReal() + y - flick->height() / 3;
        flick->setProperty("contentY", std::clamp(wanted, top, std::max(top, bottom)));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        clickItem(window, dots);
        QTRY_VERIFY(menu() && menu()->property("opened").toBool());
    }
    TodoPtr addTask(const QString &name, std::optional<QList<Subtask>> steps = std::nullopt) {
        Todo todo;
        todo.name = name;
        todo.status = 0;
        todo.index = 1;
        todo.level = 1;
        todo.subtasks = std::move(steps);
        const auto created = sync(rig.todos()->createTodos({todo}));
        return created && !created->isEmpty() ? created->constFirst() : nullptr;
    }

private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QVERIFY2(QFile::exists(LocalTaskServer::binaryPath()), "quillmere-server is not built");
        // The server's "today" is the real one, so the app asks by the real clock.
        QVERIFY(rig.start(QStringLiteral("startnow-user"), /*systemClock=*/true));
        AiProviders providers;
        QUrl plain = rig.aiServer.url();
        plain.setPath(QStringLiteral("/api/v3/chat/completions"));
        providers.plain = AiProvider{QStringLiteral("sk-test"), plain, QStringLiteral("emoji-model")};
        QUrl stream = rig.aiServer.url();
        stream.setPath(QStringLiteral("/v1/chat/completions"));
        providers.apiConfigs.append({QStringLiteral("sk-test"), stream, QStringLiteral("stream-model")});
        rig.app->ai()->setProviders(providers);
        rig.aiServer.setHandler([this](const ScriptedServer::Request &r) { return answer(r); });
        openRoot(rig);
    }

    void init() {
        script = ChatScript();
        emojiAsked = breakdownsAsked = 0;
        rig.app->ai()->setLimits(AiHelper::kDefaultLimit, AiHelper::kDefaultLimit);
        rig.notices().clearHistory();
    }
    void cleanup() { backHome(); }

    // "+", the name, "马上开始": focus mode on the first step, with the task and its steps stored.
    void threeActionsToTheFirstStep() {
        script.pieceDelayMs = 400; // slow enough to see the session waiting
        openSheet();
        type(QStringLiteral("写周报"));
        QTRY_COMPARE(textOf(QStringLiteral("addTodoText")), QStringLiteral("写周报"));
        shot(QStringLiteral("start_now_sheet"));
        click(QStringLiteral("addTodoStartNow"));

        // The session opens on the new task and says that its steps are coming.
        QTRY_COMPARE_WITH_TIMEOUT(rig.navigator().top(), Screens::FocusView, 10000);
        QTRY_VERIFY(item(QStringLiteral("breakingDown")));
        QCOMPARE(textOf(QStringLiteral("breakingDown")), QStringLiteral("正在拆解步骤…"));
        QCOMPARE(textOf(QStringLiteral("focusName")), QStringLiteral("📝 写周报"));
        QVERIFY(item(QStringLiteral("completeDirectly"))); // it can be finished at once
        QTRY_VERIFY(!item(QStringLiteral("addTodoText"))); // the sheet has gone
        shotAsIs(QStringLiteral("start_now_waiting"));     // its busy circle never rests

        inFocusModeOn(QStringLiteral("打开文档"));
        const TodoPtr task = taskNamed(QStringLiteral("📝 写周报"));
        QVERIFY(task);
        QCOMPARE(rig.todos()->focusTodoId(), *task->id);
        shot(QStringLiteral("start_now_focus_mode"));

        // The server holds the task and its steps.
        TodoPtr onServer;
        for (const TodoPtr &t : stored())
            if (t->id == task->id)
                onServer = t;
        QVERIFY(onServer);
        QCOMPARE(onServer->name, QStringLiteral("📝 写周报"));
        QCOMPARE(contents(onServer->subtasks), script.steps);
        QCOMPARE(emojiAsked, 1);
        QCOMPARE(breakdownsAsked, 1);
        QVERIFY(rig.notices().history().isEmpty());
    }

    // A chat service that never answers: the session stays on the task, which keeps the name as
    // typed, and one notice in Chinese says why. The emoji request ran out its limit, so the
    // service is not asked for steps as well (a second wait for nothing). Both palettes.
    void silentServiceLeavesTheSessionOnTheTask_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void silentServiceLeavesTheSessionOnTheTask() {
        QFETCH(bool, dark);
        QGuiApplication::setPalette(desktopPalette(dark));
        const QString suffix = dark ? QStringLiteral("_dark") : QString();
        const QString name = dark ? QStringLiteral("晚上读书") : QStringLiteral("早上跑步");
        script.silent = true;
        rig.app->ai()->setLimits(1s, 1s);

        openSheet();
        type(name);
        QTRY_COMPARE(textOf(QStringLiteral("addTodoText")), name);
        if (dark)
            shot(QStringLiteral("start_now_sheet") + suffix);
        const int breakdownsBefore = breakdownsAsked;
        click(QStringLiteral("addTodoStartNow"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.navigator().top(), Screens::FocusView, 10000);
        QTRY_VERIFY(item(QStringLiteral("focusName")));
        QCOMPARE(textOf(QStringLiteral("focusName")), name); // no emoji came: as typed

        const QString why = startnow::noticeText(startnow::Outcome::TimedOut);
        QTRY_VERIFY_WITH_TIMEOUT(rig.notices().showing(), 10000);
        QCOMPARE(rig.notices().text(), why);
        QTRY_VERIFY(!rig.todos()->isGenerating());
        // On the task: not in focus mode, the breakdown panel back, and it can be completed.
        QCOMPARE(textOf(QStringLiteral("focusTitle")), QStringLiteral("任务详情"));
        QTRY_VERIFY(item(QStringLiteral("breakButton")));
        QVERIFY(item(QStringLiteral("completeDirectly")));
        QVERIFY(!item(QStringLiteral("breakingDown")));
        shot(QStringLiteral("start_now_notice") + suffix);
        QTest::qWait(300);                           // room for a second notice, were one coming
        QCOMPARE(rig.notices().history().size(), 1); // once, and no other notice besides
        QCOMPARE(rig.notices().history().constFirst().text, why);
        QCOMPARE(breakdownsAsked, breakdownsBefore);

        // Nothing typed was lost: the task is on the server, as typed, without steps.
        const TodoPtr task = taskNamed(name);
        QVERIFY(task);
        TodoPtr onServer;
        for (const TodoPtr &t : stored())
            if (t->id == task->id)
                onServer = t;
        QVERIFY(onServer);
        QVERIFY(contents(onServer->subtasks).isEmpty());
        QGuiApplication::setPalette(desktopPalette(false));
    }

    // Several lines (and Ctrl+Enter): the first is started, the rest are added beside it.
    void severalLinesStartTheFirstAndAddTheRest() {
        script.emoji = QStringLiteral("🧹\n🍳");
        const qsizetype before = rig.todos()->todos().size();
        openSheet();
        type(QStringLiteral("扫地"));
        QTest::keyClick(window, Qt::Key_Return); // a line break
        type(QStringLiteral("做饭"));
        QTRY_COMPARE(textOf(QStringLiteral("addTodoText")), QStringLiteral("扫地\n做饭"));
        QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);

        inFocusModeOn(QStringLiteral("打开文档"));
        const TodoPtr first = taskNamed(QStringLiteral("🧹 扫地"));
        const TodoPtr second = taskNamed(QStringLiteral("🍳 做饭"));
        QVERIFY(first && second);
        QCOMPARE(rig.todos()->todos().size(), before + 2);
        QCOMPARE(textOf(QStringLiteral("focusName")), QStringLiteral("🧹 扫地"));
        QCOMPARE(rig.todos()->focusTodoId(), *first->id);
        QCOMPARE(first->index, second->index); // one batch
        QCOMPARE(contents(first->subtasks), script.steps);
        QVERIFY(contents(second->subtasks).isEmpty());
        QCOMPARE(breakdownsAsked, 1);
    }

    // The second press of a double press starts nothing more.
    void aDoublePressStartsOneTask() {
        openSheet();
        type(QStringLiteral("double"));
        QTRY_COMPARE(textOf(QStringLiteral("addTodoText")), QStringLiteral("double"));
        QTest::qWait(PressGuard::interval()); // the sheet has been seen long enough for a deliberate press
        doublePress(QStringLiteral("addTodoStartNow"));
        inFocusModeOn(QStringLiteral("打开文档"));
        QTest::qWait(500); // room for a second start, were one on its way
        int named = 0;
        for (const TodoPtr &t : rig.todos()->todos().items())
            named += t->name == QStringLiteral("📝 double");
        QCOMPARE(named, 1);
        QCOMPARE(emojiAsked, 1);
        QCOMPARE(breakdownsAsked, 1);
        QCOMPARE(rig.navigator().depth(), 2); // one session
    }

    // The row menu offers it for a task without steps only, and starts that task.
    void fromTheRowMenu() {
        const TodoPtr withSteps = addTask(QStringLiteral("有步骤的任务"), QList<Subtask>{Subtask{}});
        const TodoPtr task = addTask(QStringLiteral("整理桌面"));
        QVERIFY(withSteps && task);
        openMenuOf(*withSteps->id);
        QVERIFY(!item(QStringLiteral("menuStartNow")));
        QVERIFY(item(QStringLiteral("menuDetails")));
        QMetaObject::invokeMethod(menu(), "close");
        QTRY_VERIFY(!menu()->property("visible").toBool());

        openMenuOf(*task->id);
        QTRY_VERIFY(item(QStringLiteral("menuStartNow")));
        shot(QStringLiteral("start_now_row_menu"));
        click(QStringLiteral("menuStartNow"));
        inFocusModeOn(QStringLiteral("打开文档"));
        QCOMPARE(textOf(QStringLiteral("focusName")), QStringLiteral("整理桌面"));
        QCOMPARE(contents(task->subtasks), script.steps);
        QTRY_VERIFY(!menu()->property("visible").toBool());
    }

    // The detail screen offers it too; the session opens over it, and back leads to it.
    void fromTheDetailScreen() {
        const TodoPtr task = addTask(QStringLiteral("回邮件"));
        QVERIFY(task);
        openMenuOf(*task->id);
        click(QStringLiteral("menuDetails"));
        QTRY_COMPARE(rig.navigator().top(), Screens::TodoDetailPage);
        settle();
        QTRY_VERIFY(item(QStringLiteral("detailStartNow")));
        shot(QStringLiteral("start_now_detail"));
        click(QStringLiteral("detailStartNow"));
        inFocusModeOn(QStringLiteral("打开文档"));
        QCOMPARE(textOf(QStringLiteral("focusName")), QStringLiteral("回邮件"));
        QCOMPARE(rig.navigator().depth(), 3);
        // Esc leaves focus mode, then the session: the detail screen is back.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(textOf(QStringLiteral("focusTitle")), QStringLiteral("任务详情"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(rig.navigator().top(), Screens::TodoDetailPage);
    }

    // Leaving the session while the steps are on their way: they are stored, and nothing opens.
    void leavingWhileTheStepsComeStoresThem() {
        script.pieceDelayMs = 300;
        const TodoPtr task = addTask(QStringLiteral("浇花"));
        QVERIFY(task);
        openMenuOf(*task->id);
        click(QStringLiteral("menuStartNow"));
        QTRY_VERIFY(item(QStringLiteral("breakingDown")));
        rig.navigator().back();
        QTRY_COMPARE(rig.navigator().depth(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.todos()->isGenerating(), 10000);
        QTRY_COMPARE(contents(task->subtasks), script.steps);
        QTest::qWait(300); // room for a screen to open, were one to
        QCOMPARE(rig.navigator().depth(), 1);
        QVERIFY(rig.notices().history().isEmpty());
        TodoPtr onServer;
        for (const TodoPtr &t : stored())
            if (t->id == task->id)
                onServer = t;
        QVERIFY(onServer);
        QCOMPARE(contents(onServer->subtasks), script.steps);
    }

    void cleanupTestCase() { rig.engine.reset(); }
};

QTEST_MAIN(TestStartNowUi)
#include "tst_start_now_ui.moc"
