/*
 * Loads the application's root window once and checks it live: its size and place, the component
 * behind each screen name, the fonts, and the stack that follows the navigator. Most tests share
 * one rig, and what one leaves on the navigator is there for the next, so those that count screens
 * begin with replaceAll. Calls go both ways: C++ drives the navigator and reads QML properties
 * back, and a small QML object drives the same navigator from its side. The test of two roots
 * builds its own rigs and leaves the shared one alone.
 */
#include "app_rig.h"
#include "app_setup.h"
#include "settings/app_settings.h"
#include "settings/preferences_store.h"
#include "support/console.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/screens.h"
#include "test_env.h"
#include "window_setting.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Pulls the statically linked plugin into the test program; without it the engine could not import
// the module.
Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;

// Qt Test runs the slots in the order they are declared, with initTestCase before them and
// cleanupTestCase after.
class TestWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<test::IsolatedHome> home;
    // Declared after home, so it is destroyed before it even when cleanupTestCase has not run.
    std::unique_ptr<test::AppRig> rig; // no server: the login screen stays
    QQuickWindow *window = nullptr;

    Navigator &navigator() { return rig->navigator(); }

    // A null item gives an empty name, so a comparison fails with a message instead of crashing.
    static QString screenNameOf(QQuickItem *item) { return item ? item->property("screenName").toString() : QString(); }

private slots:
    void initTestCase() {
        home = std::make_unique<test::IsolatedHome>();
        rig = std::make_unique<test::AppRig>();
        rig->build(QUrl(QStringLiteral("http://127.0.0.1:9")));
        window = rig->loadRoot();
        // When this fails, Qt Test skips the test slots, so they can use the window without a
        // check.
        QVERIFY(window);
    }

    void cleanupTestCase() {
        // The reverse of initTestCase: the rig goes while its home still exists.
        rig.reset();
        home.reset();
    }

    void opensSizedTitledAndCentred() {
        QVERIFY(window);
        setWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Quillmere"));
        QCOMPARE(window->size(), QSize(500, 900));
        const QRect area = window->screen()->availableGeometry();
        // A smaller screen cannot hold the window centred, so the position is left unchecked
        // there. On a free area of 1920 by 1080 at 0,0 the window belongs at x = 710 and y = 90.
        if (area.width() >= 500 && area.height() >= 900) {
            QCOMPARE(window->x(), area.x() + (area.width() - 500) / 2);
            QCOMPARE(window->y(), area.y() + (area.height() - 900) / 2);
        }
        QCOMPARE(window->color(), QColor(QStringLiteral("#FAFAFA"))); // light system theme under Xvfb
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("Quillmere"));
    }

    void everyScreenShowsItsView() {
        // Every name of the list has its file in the module and is mapped to it.
        QObject *root = rig->engine->rootObjects().constFirst();
        for (const QString &name : Screens::all()) {
            QVariant result;
            // An untyped QML function takes and returns QVariant, so the name and the result are
            // both wrapped.
            QVERIFY(QMetaObject::invokeMethod(root, "screenComponent", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, name)));
            auto *component = result.value<QQmlComponent *>();
            QVERIFY2(component && component->status() == QQmlComponent::Ready, qPrintable(name));
            QVERIFY2(QFile::exists(QStringLiteral(":/Quillmere/") + name + QStringLiteral(".qml")), qPrintable(name));
            // Ties the name to its own file: two names mapped to each other's components would
            // pass the checks above.
            QCOMPARE(component->url().fileName(), name + QStringLiteral(".qml"));
        }
    }

    void stackMirrorsTheNavigator() {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *stack = window->findChild<QQuickItem *>(QStringLiteral("stack"));
        QVERIFY(stack);
        // Reads the property anew at each call, since the current item changes with every step
        // below.
        const auto current = [stack] { return stack->property("currentItem").value<QQuickItem *>(); };
        // Index 0 is the bottom of the stack. If the call fails the item stays null, which
        // screenNameOf turns into an empty name.
        const auto at = [stack](int index) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
            return item;
        };

        // A known start whatever ran before: depth 1 here, 2 after the push, still 2 after
        // replaceTop, 1 again after back.
        navigator().replaceAll(Screens::SettingView);
        navigator().push(Screens::QuestionPage);
        QCOMPARE(stack->property("depth").toInt(), 2);
        // The consultation hands over to the focus session: same depth, the screen beneath stays.
        QVERIFY(navigator().replaceTop(Screens::FocusView, {{QStringLiteral("todoId"), 7}}));
        QCOMPARE(stack->property("depth").toInt(), 2);
        // The depth must be right at once, while the current item is given time to follow.
        QTRY_COMPARE(screenNameOf(current()), Screens::FocusView);
        QCOMPARE(current()->property("todoId").toInt(), 7);
        QCOMPARE(screenNameOf(at(0)), Screens::SettingView);

        QVERIFY(navigator().back());
        QCOMPARE(stack->property("depth").toInt(), 1);
        QTRY_COMPARE(screenNameOf(current()), Screens::SettingView);

        // An unknown name shows nothing.
        ConsoleCapture console;
        const QString unknown = QStringLiteral("NoSuchScreen");
        // A refused push returns false, leaves depth and screen as they were, and writes a line to
        // the console.
        QVERIFY(!navigator().push(unknown));
        QCOMPARE(stack->property("depth").toInt(), 1);
        QCOMPARE(screenNameOf(current()), Screens::SettingView);
        QVERIFY(console.anyStartsWith(QStringLiteral("Navigator refused push")));
    }

    void qmlNamesScreensAndPassesClosingWork() {
        // Made in the shared rig's engine, so that Navigator in the QML text is the object
        // navigator() returns.
        QQmlComponent component(rig->engine.get());
        // Screens.Brwser is misspelt on purpose: QML reads a missing property as undefined and
        // still loads the text, so the navigator has to catch it.
        component.setData("import QtQml\nimport Quillmere.Core\nQtObject {\n"
                          "    property int closed: 0\n"
                          "    property var focusName: Screens.FocusView\n"
                          "    function openBrowser() { return Navigator.push(Screens.Browser, {}, function() { closed++ }) }\n"
                          "    function openMisspelt() { return Navigator.push(Screens.Brwser) }\n"
                          "    function openWithText() { return Navigator.push(Screens.Browser, {}, \"closed++\") }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/Quillmere/closing_work_test.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("focusName").toString(), Screens::FocusView);

        navigator().replaceAll(Screens::HomeView);
        // If the function cannot be called the result stays an invalid QVariant, which equals
        // neither true nor false.
        const auto call = [&object](const char *function) {
            QVariant result;
            QMetaObject::invokeMethod(object.get(), function, Q_RETURN_ARG(QVariant, result));
            return result;
        };
        QCOMPARE(call("openBrowser"), QVariant(true));
        QCOMPARE(navigator().top(), Screens::Browser);
        // The closing work waits for the screen to go: closed is 0 after the push, 1 after the
        // pop, and still 1 after a pop that is refused.
        QCOMPARE(object->property("closed").toInt(), 0);
        QVERIFY(navigator().pop());
        QCOMPARE(object->property("closed").toInt(), 1);
        // HomeView is the last screen left, and the last one cannot be popped.
        QVERIFY(!navigator().pop());
        QCOMPARE(object->property("closed").toInt(), 1);

        ConsoleCapture console;
        QCOMPARE(call("openMisspelt"), QVariant(false));
        QCOMPARE(call("openWithText"), QVariant(false));
        QCOMPARE(navigator().screens(), QStringList{Screens::HomeView});
        // The whole list is compared, so an extra line fails as well as a missing one.
        QCOMPARE(console.lines(), (QStringList{
            QStringLiteral("Navigator refused push of a screen without a name (in QML a name missing from Screens "
                           "reads as undefined)"),
            QStringLiteral("Navigator refused push of \"Browser\": the work to run when it closes is not a function")}));
    }

    // Two roots in one process: each engine's singletons and view models are its own root's,
    // and what the server owns cannot be written from QML.
    void eachEngineReachesItsOwnRoot() {
        // Writing to a read-only property throws in QML; the catch turns that into a flag the test
        // can read.
        const char *body = R"QML(
            property var store: TodoController
            property var nav: Navigator
            property bool pointsRefused: false
            LoginViewModel { id: vm; objectName: "vm" }
            function openRegister() { vm.openRegister() }
            Component.onCompleted: {
                try { TodoController.points = 5 } catch (e) { pointsRefused = true }
            }
        )QML";
        test::AppRig first, second;
        first.build(QUrl(QStringLiteral("http://127.0.0.1:9")));
        second.build(QUrl(QStringLiteral("http://127.0.0.1:9")));
        QQuickWindow *a = first.loadHost(QStringLiteral("root_a"), body);
        QQuickWindow *b = second.loadHost(QStringLiteral("root_b"), body);
        QVERIFY(a && b);
        // Pointers are compared, so an equal-looking store of the other root would not pass.
        QCOMPARE(a->property("store").value<QObject *>(), first.todos());
        QCOMPARE(b->property("store").value<QObject *>(), second.todos());
        QCOMPARE(b->property("nav").value<QObject *>(), &second.navigator());
        QVERIFY(a->property("pointsRefused").toBool());
        QCOMPARE(first.todos()->points(), 0);

        // The view model in b must move only the second navigator; the first has had no screen
        // pushed and stays at depth 0.
        QMetaObject::invokeMethod(b, "openRegister");
        QCOMPARE(second.navigator().top(), QStringLiteral("RegisterView"));
        QCOMPARE(first.navigator().depth(), 0);
    }

    void textFontCoversChinese() {
        // "MyCustomFont" resolves to an installed CJK family.
        QFont font(QStringLiteral("MyCustomFont"));
        // QFont would only repeat the requested name; QFontInfo tells which family was really
        // matched.
        const QFontInfo info(font);
        QVERIFY2(info.family().contains(QStringLiteral("CJK")), qPrintable(info.family()));
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Material Icons")));
        QVERIFY(QFontDatabase::families().contains(kEmojiFamily));
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
