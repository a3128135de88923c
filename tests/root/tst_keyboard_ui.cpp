// The application with the keyboard only, against a real task server: registration, login, two
// tasks added, one finished with a rating from its focus session, the menu, the settings, back
// and quit, with no mouse event sent; Esc closing the topmost sheet, menu or dialog before the
// screen; the window's shortcuts.
#include "app_rig.h"
#include "controllers/todo_controller.h"
#include "sync.h"
#include "keyboard_view_model.h"
#include "list_keys.h"
#include "support/navigator.h"
#include "support/screens.h"
#include "test_env.h"

#include <QQuickItem>
#include <QScreen>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <cmath>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Counts what reaches the window from a mouse or a touch screen.
class PointerCounter : public QObject {
public:
    int events = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            ++events;
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

class TestKeyboardUi : public QObject, public WindowDriver {
    Q_OBJECT

    std::unique_ptr<IsolatedHome> home;

    QObject *popup(AppRig &rig, const QString &name) {
        return rig.engine->rootObjects().constFirst()->findChild<QObject *>(name);
    }
    static bool opened(QObject *popup) { return popup && popup->property("opened").toBool(); }
    static bool shut(QObject *popup) { return !popup || !popup->property("visible").toBool(); }

    void typeText(const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }
    // Screenshots name the desktop's text scale (QT_FONT_DPI=192 gives the 200 % pictures).
    void shotAt(const QString &name) {
        const int dpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY());
        shot(QStringLiteral("keyboard_%1_%2dpi").arg(name).arg(dpi));
    }

    // A new account with one task, the window open on `screen` (the focus session on that task).
    bool openWithOneTask(ServerAppRig &rig, const QString &user, const QString &screen) {
        if (!rig.start(user))
            return false;
        Todo task;
        task.name = QStringLiteral("Tidy desk");
        task.status = 0;
        task.index = 1;
        task.level = 1;
        if (!sync(rig.todos()->createTodo({task})))
            return false;
        sync(rig.todos()->fetchAllTodos());
        openRoot(rig);
        if (screen == Screens::FocusView)
            rig.navigator().push(screen, {{QStringLiteral("todoId"), rig.todos()->todos().items().constFirst()->id.value_or(-1)}});
        else if (screen != Screens::MyApp)
            rig.navigator().push(screen);
        if (!QTest::qWaitFor([&] { return rig.navigator().top() == screen; }, 5000))
            return false;
        settle();
        return true;
    }

private slots:
    void initTestCase() {
        home = std::make_unique<IsolatedHome>();
        // Ctrl+Q closes the window, which in the application ends it; here the next case goes on.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    void cleanupTestCase() { home.reset(); }

    // A closed screen's memory is given back once things are quiet; the same screen opens again
    // afterwards, whole and working (a type dropped while still in use would not).
    void aScreenOpensAgainAfterItsMemoryWasGivenBack() {
        ServerAppRig rig;
        QVERIFY(openWithOneTask(rig, QStringLiteral("trim"), Screens::FocusView));
        ClosedScreenMemory *memory = rig.app->closedScreens();
        // Opening the window replaced the stack, which trims too: let that one finish first.
        QTRY_VERIFY_WITH_TIMEOUT(!memory->isPending(), ClosedScreenMemory::kDelayMs + 3000);
        const QVariant id = rig.todos()->todos().items().constFirst()->id.value_or(-1);
        rig.navigator().back();
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        QVERIFY(memory->isPending()); // not at once: the pop's transition still runs
        QTRY_VERIFY_WITH_TIMEOUT(!memory->isPending(), ClosedScreenMemory::kDelayMs + 3000);
        settle();

        rig.navigator().push(Screens::FocusView, {{QStringLiteral("todoId"), id}});
        QTRY_VERIFY(item(QStringLiteral("todo_focus_") + id.toString()));
        settle();
        rig.navigator().back();
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        QVERIFY(item(QStringLiteral("taskFlick")));
    }

    void listKeysStayWithinTheList_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<qreal>("top");
        QTest::addColumn<qreal>("expected");
        // Content from 0 to 1000 in a view of 300 (greatest top 700), rows of 50.
        QTest::newRow("down") << int(Qt::Key_Down) << 100.0 << 150.0;
        QTest::newRow("up") << int(Qt::Key_Up) << 100.0 << 50.0;
        QTest::newRow("up at the top") << int(Qt::Key_Up) << 0.0 << 0.0;
        QTest::newRow("page down: a screen less a row") << int(Qt::Key_PageDown) << 100.0 << 350.0;
        QTest::newRow("page down at the end") << int(Qt::Key_PageDown) << 600.0 << 700.0;
        QTest::newRow("page up") << int(Qt::Key_PageUp) << 600.0 << 350.0;
        QTest::newRow("page up near the top") << int(Qt::Key_PageUp) << 100.0 << 0.0;
        QTest::newRow("home") << int(Qt::Key_Home) << 420.0 << 0.0;
        QTest::newRow("end") << int(Qt::Key_End) << 10.0 << 700.0;
        QTest::newRow("another key") << int(Qt::Key_A) << 100.0 << qQNaN();
    }
    void listKeysStayWithinTheList() {
        QFETCH(int, key);
        QFETCH(qreal, top);
        QFETCH(qreal, expected);
        const qreal to = ListKeys::scrolledTop(key, top, 0, 700, 300, 50);
        if (std::isnan(expected))
            QVERIFY(std::isnan(to));
        else
            QCOMPARE(to, expected);
        // A list shorter than its view does not move at all.
        if (!std::isnan(expected))
            QCOMPARE(ListKeys::scrolledTop(key, 0, 0, -200, 300, 50), 0.0);
    }

    void walksTheApplicationWithTheKeyboardOnly() {
        AppRig rig;
        LocalTaskServer server;
        QVERIFY(server.start());
        rig.build(server.url());
        openRootWindow(rig);
        PointerCounter pointer;
        window->installEventFilter(&pointer);
        QTRY_VERIFY(item(QStringLiteral("loginView")));
        settle();

        // Registration: the link from the login screen, the form sent with Enter.
        QTRY_COMPARE(focusedName(), QStringLiteral("userNameFieldInput"));
        QVERIFY(tabTo(QStringLiteral("registerLinkKey"), 8));
        key(Qt::Key_Return);
        QTRY_COMPARE(rig.navigator().top(), Screens::RegisterView);
        settle();
        QTRY_COMPARE(focusedName(), QStringLiteral("userNameFieldInput"));
        typeText(QStringLiteral("keys"));
        key(Qt::Key_Tab);
        typeText(QStringLiteral("pw-keys-1"));
        key(Qt::Key_Tab);
        typeText(QStringLiteral("pw-keys-1"));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(rig.navigator().top() != Screens::RegisterView, 10000);
        settle();

        // Login: the name field has the keyboard; Enter in the password field logs in.
        QTRY_VERIFY(item(QStringLiteral("loginView")));
        QTRY_COMPARE(focusedName(), QStringLiteral("userNameFieldInput"));
        typeText(QStringLiteral("keys"));
        key(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("passwordFieldInput"));
        typeText(QStringLiteral("pw-keys-1"));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("homeView")), 10000);
        settle();

        // Two tasks from the add sheet: Ctrl+N, a line each, Tab to "添加任务", Enter.
        key(Qt::Key_N, Qt::ControlModifier);
        QObject *sheet = nullptr;
        QTRY_VERIFY(opened(sheet = popup(rig, QStringLiteral("addTodoSheet"))));
        QTRY_COMPARE(focusedName(), QStringLiteral("addTodoText"));
        shotAt(QStringLiteral("add_sheet"));
        typeText(QStringLiteral("Write report"));
        key(Qt::Key_Return);
        typeText(QStringLiteral("Call home"));
        QVERIFY(tabTo(QStringLiteral("addTodoConfirm"), 10));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shut(sheet), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.todos()->todos().items().size(), qsizetype(2), 10000);
        settle();

        // The focus session of the row that holds the keyboard: Tab to its focus button, Ctrl+F.
        QVERIFY(tabTo(QStringLiteral("focusButton")));
        const qint64 id = KeyboardViewModel::taskOfItem(window->activeFocusItem());
        QVERIFY(id > 0);
        QTRY_VERIFY(item(QStringLiteral("focusRing"))); // shown around the focused control
        shotAt(QStringLiteral("home"));
        {
            // The ring in the dark palette too.
            const QPalette light = QGuiApplication::palette();
            QGuiApplication::setPalette(desktopPalette(true));
            shotAt(QStringLiteral("home_dark"));
            QGuiApplication::setPalette(light);
        }
        key(Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(rig.navigator().top(), Screens::FocusView);
        settle();
        QCOMPARE(item(QStringLiteral("focusView"))->property("todoId").toLongLong(), id);
        shotAt(QStringLiteral("focus"));

        // Finished from the session with a rating of 3, chosen and sent with the keyboard.
        QVERIFY(tabTo(QStringLiteral("completeDirectly")));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("levelKey3")), 10000); // the rating dialog
        QVERIFY(tabTo(QStringLiteral("levelKey3"), 12));
        key(Qt::Key_Space);
        QVERIFY(tabTo(QStringLiteral("submitKey"), 12));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(rig.todos()->todos().findById(id) && rig.todos()->todos().findById(id)->isCompleted(),
                                 10000);
        QCOMPARE(rig.todos()->todos().findById(id)->level.value_or(0), qint64(3));
        QTRY_COMPARE_WITH_TIMEOUT(rig.navigator().top(), Screens::MyApp, 10000);
        settle();

        // The menu (the third tab), then the settings from its card, and back with Esc.
        QVERIFY(tabTo(QStringLiteral("tabKey2")));
        key(Qt::Key_Space);
        QTRY_VERIFY(item(QStringLiteral("menuView")));
        settle();
        shotAt(QStringLiteral("menu"));
        QVERIFY(tabTo(QStringLiteral("cardKey0")));
        key(Qt::Key_Return);
        QTRY_VERIFY(rig.navigator().top() != Screens::MyApp);
        key(Qt::Key_Escape);
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        settle();
        key(Qt::Key_Comma, Qt::ControlModifier);
        QTRY_COMPARE(rig.navigator().top(), Screens::SettingView);
        settle();
        shotAt(QStringLiteral("settings"));
        key(Qt::Key_Escape);
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        settle();

        // Quit: the window closes.
        key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(pointer.events, 0);
    }

    // Esc closes the popup in front and nothing else; the next Esc leaves the screen (the home
    // screen has nowhere to go back to). Each popup opened from the keyboard where a key opens it.
    void escClosesTheTopmostFirst_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("popupName");
        QTest::newRow("row menu") << Screens::MyApp << "menuButton" << "todoMenu";
        QTest::newRow("add sheet") << Screens::MyApp << "Ctrl+N" << "addTodoSheet";
        QTest::newRow("shortcut list") << Screens::MyApp << "F1" << "shortcutDialog";
        QTest::newRow("lottery result") << Screens::MyApp << "show" << "lotteryResultDialog";
        QTest::newRow("step editor") << Screens::FocusView << "editSteps" << "stepEditorSheet";
        QTest::newRow("profile description") << Screens::UserInfoView << "editLinkKey" << "descriptionSheet";
        QTest::newRow("edit sheet") << Screens::MyApp << "menuEdit" << "editSheet";
    }
    void escClosesTheTopmostFirst() {
        QFETCH(QString, screen);
        QFETCH(QString, opener);
        QFETCH(QString, popupName);
        ServerAppRig rig;
        QVERIFY(openWithOneTask(rig, QStringLiteral("esc"), screen));

        if (opener == QLatin1String("Ctrl+N")) {
            key(Qt::Key_N, Qt::ControlModifier);
        } else if (opener == QLatin1String("F1")) {
            key(Qt::Key_F1);
        } else if (opener == QLatin1String("show")) {
            QVERIFY(tabTo(QStringLiteral("tabKey1")));
            key(Qt::Key_Return);
            QTRY_VERIFY(popup(rig, popupName));
            QVERIFY(QMetaObject::invokeMethod(popup(rig, popupName), "show", Q_ARG(QVariant, QStringLiteral("一杯奶茶")),
                                              Q_ARG(QVariant, true)));
        } else if (opener == QLatin1String("menuEdit")) {
            QVERIFY(tabTo(QStringLiteral("menuButton")));
            key(Qt::Key_Return);
            QTRY_VERIFY(opened(popup(rig, QStringLiteral("todoMenu"))));
            QVERIFY(tabTo(QStringLiteral("menuEdit"), 10));
            key(Qt::Key_Return);
        } else {
            QVERIFY2(tabTo(opener), qPrintable(focusedName()));
            key(Qt::Key_Return);
        }
        QTRY_VERIFY_WITH_TIMEOUT(opened(popup(rig, popupName)), 10000);

        key(Qt::Key_Escape);
        QTRY_VERIFY(shut(popup(rig, popupName)));
        QVERIFY(shut(popup(rig, QStringLiteral("todoMenu"))));
        QCOMPARE(rig.navigator().top(), screen);
        settle();
        key(Qt::Key_Escape);
        if (screen == Screens::MyApp) {
            QTest::qWait(100); // nothing to leave: proves that nothing happens
            QCOMPARE(rig.navigator().top(), Screens::MyApp);
        } else {
            QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        }
    }

    // The sheets that cannot be dragged close on a tap outside them too.
    void aTapOutsideClosesTheSheet_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("sheetName");
        QTest::newRow("step editor") << Screens::FocusView << "editSteps" << "stepEditorSheet";
        QTest::newRow("profile description") << Screens::UserInfoView << "editLink" << "descriptionSheet";
    }
    void aTapOutsideClosesTheSheet() {
        QFETCH(QString, screen);
        QFETCH(QString, opener);
        QFETCH(QString, sheetName);
        ServerAppRig rig;
        QVERIFY(openWithOneTask(rig, QStringLiteral("tap"), screen));
        click(opener);
        QTRY_VERIFY_WITH_TIMEOUT(opened(popup(rig, sheetName)), 10000);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(window->width() / 2, 20));
        QTRY_VERIFY(shut(popup(rig, sheetName)));
        QCOMPARE(rig.navigator().top(), screen);
    }

    // The shortcut list names every window shortcut, in Chinese.
    void theShortcutListNamesEveryShortcut() {
        QStringList keys;
        for (const auto &s : KeyboardViewModel::shortcutList()) {
            keys << s.keys;
            QVERIFY(!s.text.isEmpty());
        }
        for (const char *k : {"Ctrl+N", "Ctrl+F", "Ctrl+,", "Ctrl+Q", "F1", "Esc", "PageUp / PageDown", "Home / End"})
            QVERIFY2(keys.contains(QLatin1String(k)), k);
    }
};

QTEST_MAIN(TestKeyboardUi)
#include "tst_keyboard_ui.moc"
