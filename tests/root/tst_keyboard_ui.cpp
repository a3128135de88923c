// The application with the keyboard only, against a real task server: registration, login, two
// tasks added, one finished with a rating from its focus session, the menu, the settings, back
// and quit, with no mouse event sent; Esc closing the topmost sheet, menu or dialog before the
// screen; the window's shortcuts.
#include "app_rig.h"
#include "controllers/todo_controller.h"
#include "keyboard_view_model.h"
#include "list_keys.h"
#include "support/navigator.h"
#include "support/screens.h"
#include "test_env.h"

#include <QQuickItem>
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

    void typeText(const QString &text) { QTest::keyClicks(window, text); }

private slots:
    void initTestCase() { home = std::make_unique<IsolatedHome>(); }
    void cleanupTestCase() { home.reset(); }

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
        key(Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(rig.navigator().top(), Screens::FocusView);
        settle();
        QCOMPARE(item(QStringLiteral("focusView"))->property("todoId").toLongLong(), id);

        // Finished from the session with a rating of 3, chosen and sent with the keyboard.
        QVERIFY(tabTo(QStringLiteral("completeDirectly")));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("springDifficultySelector")), 10000);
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
        QVERIFY(tabTo(QStringLiteral("cardKey0")));
        key(Qt::Key_Return);
        QTRY_VERIFY(rig.navigator().top() != Screens::MyApp);
        key(Qt::Key_Escape);
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        settle();
        key(Qt::Key_Comma, Qt::ControlModifier);
        QTRY_COMPARE(rig.navigator().top(), Screens::SettingView);
        settle();
        key(Qt::Key_Escape);
        QTRY_COMPARE(rig.navigator().top(), Screens::MyApp);
        settle();

        // Quit: the window closes.
        key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(pointer.events, 0);
    }
};

QTEST_MAIN(TestKeyboardUi)
#include "tst_keyboard_ui.moc"
