/*
 * Loads the application's real QML root once and checks the window, the screens it can show and
 * the fonts it relies on. Navigation is tested from both sides: C++ calls on the navigator must
 * show up in the QML stack, and QML calls must reach the same navigator through its registered
 * singleton. The test functions share one engine, window and navigator and run in the order they
 * are declared, so those that navigate start with replaceAll to get a known stack.
 */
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

// The QML module is linked in statically; without this import its plugin could be left out of the
// binary and the root would fail to load.
Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;

class TestWindow : public QObject {
    Q_OBJECT

    NoticeCenter notices;
    // The navigator holds a pointer to the notices, so it is declared after them. Both are members
    // and so outlive the engine, which uses them as singleton instances.
    Navigator navigator{&notices};
    // Held by pointer because it has to be created after the application is configured and dropped
    // after the engine, which a plain member could not do.
    std::unique_ptr<test::IsolatedHome> home;
    InMemoryPreferencesStore prefs;
    // One engine for the whole test: singletons registered as instances serve only the first
    // engine that reads them.
    std::unique_ptr<QQmlApplicationEngine> engine;

    // A missing item gives an empty name, so a comparison fails with a readable message instead of
    // crashing.
    static QString screenNameOf(QQuickItem *item) { return item ? item->property("screenName").toString() : QString(); }

private slots:
    void initTestCase() {
        // The order counts: singletons must be registered and the settings given their store
        // before loadRoot, because the QML reads them while it loads.
        configureApplication();
        registerQmlSingletons();
        qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "Navigator", &navigator);
        qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "Notices", &notices);
        home = std::make_unique<test::IsolatedHome>();
        AppSettings::instance().init(&prefs);
        engine = std::make_unique<QQmlApplicationEngine>();
        QVERIFY(loadRoot(*engine));
    }

    void cleanupTestCase() {
        // The engine goes first, while the home, the navigator and the notices that its QML may
        // still use exist.
        engine.reset();
        home.reset();
    }

    void opensSizedTitledAndCentred() {
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
        setWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Quillmere"));
        QCOMPARE(window->size(), QSize(500, 900));
        const QRect area = window->screen()->availableGeometry();
        // Centring is checked where the window fits. On a free area of 1920 by 1080 at the origin,
        // x is (1920 - 500) / 2 = 710 and y is (1080 - 900) / 2 = 90.
        if (area.width() >= 500 && area.height() >= 900) {
            QCOMPARE(window->x(), area.x() + (area.width() - 500) / 2);
            QCOMPARE(window->y(), area.y() + (area.height() - 900) / 2);
        }
        QCOMPARE(window->color(), QColor(QStringLiteral("#FAFAFA"))); // light system theme under Xvfb
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("Quillmere"));
    }

    void everyScreenShowsItsViewOrThePlaceholder() {
        // A built screen (its file is in the module) must be mapped to it; the others show the
        // placeholder until they are built.
        QObject *root = engine->rootObjects().constFirst();
        for (const QString &name : Screens::all()) {
            QVariant result;
            // A QML function with untyped parameters is seen from C++ as taking and returning
            // QVariant, so the name must be wrapped; a plain QString argument would not match.
            QVERIFY(QMetaObject::invokeMethod(root, "screenComponent", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, name)));
            auto *component = result.value<QQmlComponent *>();
            QVERIFY2(component && component->status() == QQmlComponent::Ready, qPrintable(name));
            // The expectation follows the resources: once a view's file joins the module, this
            // test demands that view instead of the placeholder without being edited.
            const bool built = QFile::exists(QStringLiteral(":/Quillmere/views/") + name + QStringLiteral(".qml"));
            QCOMPARE(component->url().fileName(), built ? name + QStringLiteral(".qml") : QStringLiteral("PlaceholderView.qml"));
        }
    }

    void stackMirrorsTheNavigator() {
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *stack = window->findChild<QQuickItem *>(QStringLiteral("stack"));
        QVERIFY(stack);
        // The current item is looked up anew on each call, since a navigation replaces it.
        const auto current = [stack] { return stack->property("currentItem").value<QQuickItem *>(); };
        const auto at = [stack](int index) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
            return item;
        };

        // Clearing to one screen and pushing another gives depth 2 whatever earlier tests left
        // behind.
        navigator.replaceAll(Screens::SettingView);
        navigator.push(Screens::QuestionPage);
        QCOMPARE(stack->property("depth").toInt(), 2);
        // The consultation hands over to the focus session: same depth, the screen beneath stays.
        QVERIFY(navigator.replaceTop(Screens::FocusView, {{QStringLiteral("todoId"), 7}}));
        QCOMPARE(stack->property("depth").toInt(), 2);
        // The depth changes at once, but the current item may settle later, so this check retries.
        QTRY_COMPARE(screenNameOf(current()), Screens::FocusView);
        QCOMPARE(current()->property("todoId").toInt(), 7);
        QCOMPARE(screenNameOf(at(0)), Screens::SettingView);

        QVERIFY(navigator.back());
        QCOMPARE(stack->property("depth").toInt(), 1);
        QTRY_COMPARE(screenNameOf(current()), Screens::SettingView);

        // An unknown name shows nothing, not even the placeholder.
        ConsoleCapture console;
        // The capture starts just before the refused push, so the line found below belongs to it.
        const QString unknown = QStringLiteral("NoSuchScreen");
        QVERIFY(!navigator.push(unknown));
        QCOMPARE(stack->property("depth").toInt(), 1);
        QCOMPARE(screenNameOf(current()), Screens::SettingView);
        QVERIFY(console.anyStartsWith(QStringLiteral("Navigator refused push")));
    }

    void qmlNamesScreensAndPassesClosingWork() {
        QQmlComponent component(engine.get());
        // The inline object acts as a caller in QML: a correct push with closing work, a misspelt
        // screen name, and text where a function belongs.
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

        navigator.replaceAll(Screens::HomeView);
        // If the call itself fails, the result stays an invalid QVariant, which differs from
        // QVariant(false), so a refusal cannot be confused with a missing function.
        const auto call = [&object](const char *function) {
            QVariant result;
            QMetaObject::invokeMethod(object.get(), function, Q_RETURN_ARG(QVariant, result));
            return result;
        };
        QCOMPARE(call("openBrowser"), QVariant(true));
        QCOMPARE(navigator.top(), Screens::Browser);
        QCOMPARE(object->property("closed").toInt(), 0);
        QVERIFY(navigator.pop());
        // The closing work runs when the screen goes, not when it is pushed, and once: closed goes
        // from 0 to 1. The next pop is refused because one screen is left, and the count stays at
        // 1.
        QCOMPARE(object->property("closed").toInt(), 1);
        QVERIFY(!navigator.pop());
        QCOMPARE(object->property("closed").toInt(), 1);

        ConsoleCapture console;
        QCOMPARE(call("openMisspelt"), QVariant(false));
        QCOMPARE(call("openWithText"), QVariant(false));
        QCOMPARE(navigator.screens(), QStringList{Screens::HomeView});
        // The whole list is compared, so the two refusals must give exactly one line each, in this
        // order.
        QCOMPARE(console.lines(), (QStringList{
            QStringLiteral("Navigator refused push of a screen without a name (in QML a name missing from Screens "
                           "reads as undefined)"),
            QStringLiteral("Navigator refused push of \"Browser\": the work to run when it closes is not a function")}));
    }

    void textFontCoversChinese() {
        // "MyCustomFont" resolves to an installed CJK family.
        QFont font(QStringLiteral("MyCustomFont"));
        // QFont would just repeat the requested name; QFontInfo tells which installed family was
        // really chosen.
        const QFontInfo info(font);
        QVERIFY2(info.family().contains(QStringLiteral("CJK")), qPrintable(info.family()));
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Material Icons")));
        QVERIFY(QFontDatabase::families().contains(kEmojiFamily));
    }
};

// Windows and fonts need a GUI application, unlike a test that runs on a core application alone.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
