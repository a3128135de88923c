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
