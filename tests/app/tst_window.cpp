#include "app_rig.h"
#include "app_setup.h"
#include "settings/app_settings.h"
#include "settings/preferences_store.h"
#include "test_env.h"
#include "window_setting.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void opensSizedTitledAndCentred() {
        test::IsolatedHome home;
        test::AppRig rig;
        rig.build(QUrl(QStringLiteral("http://127.0.0.1:9"))); // no server: the login screen stays
        QQuickWindow *window = rig.loadRoot();
        QVERIFY(window);
        setWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->title(), QStringLiteral("Quillmere"));
        QCOMPARE(window->size(), QSize(500, 900));
        const QRect area = window->screen()->availableGeometry();
        if (area.width() >= 500 && area.height() >= 900) {
            QCOMPARE(window->x(), area.x() + (area.width() - 500) / 2);
            QCOMPARE(window->y(), area.y() + (area.height() - 900) / 2);
        }
        QCOMPARE(window->color(), QColor(QStringLiteral("#FAFAFA"))); // light system theme under Xvfb
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("Quillmere"));
    }

    // Two roots in one process: each engine's singletons and view models are its own root's,
    // and what the server owns cannot be written from QML.
    void eachEngineReachesItsOwnRoot() {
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
        QCOMPARE(a->property("store").value<QObject *>(), first.todos());
        QCOMPARE(b->property("store").value<QObject *>(), second.todos());
        QCOMPARE(b->property("nav").value<QObject *>(), &second.navigator());
        QVERIFY(a->property("pointsRefused").toBool());
        QCOMPARE(first.todos()->points(), 0);

        QMetaObject::invokeMethod(b, "openRegister");
        QCOMPARE(second.navigator().top(), QStringLiteral("RegisterView"));
        QCOMPARE(first.navigator().depth(), 0);
    }

    void textFontCoversChinese() {
        // "MyCustomFont" resolves to an installed CJK family.
        QFont font(QStringLiteral("MyCustomFont"));
        const QFontInfo info(font);
        QVERIFY2(info.family().contains(QStringLiteral("CJK")), qPrintable(info.family()));
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Material Icons")));
        QVERIFY(QFontDatabase::families().contains(kEmojiFamily));
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
