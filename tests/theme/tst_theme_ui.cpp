// Light and dark under Xvfb: the desktop's palette switches the theme, and the texts that a dark
// palette once drew white on white (login fields, sheet headings, template titles) stand out
// from what is under them, as drawn.
#include "app_rig.h"

#include <QPalette>
#include <QScopeGuard>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {
const char *kHostBody = R"QML(
    property int page: 0
    LoginView { anchors.fill: parent; visible: window.page === 0 }
    TodoTemplateView { anchors.fill: parent; visible: window.page === 1 }
    UnifiedRewardPage { anchors.fill: parent; visible: window.page === 2 }
    RewardPoolTab { anchors.fill: parent; visible: window.page === 3 }
    AddTodoSheet { objectName: "addSheet" }
    TodoRowActions { id: actions }
    TodoEditSheet { objectName: "editSheet"; actions: actions }
    NoticeBar { anchors.fill: parent }
)QML";


double luminance(QRgb rgb) {
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What an item shows, read from the drawn window: its background is the colour most of its
// pixels have, its ink the pixel that stands out most from that.
struct Drawn {
    QRgb background = 0;
    double inkContrast = 1;
};

Drawn drawn(const QImage &shot, QQuickItem *item) {
    const QRect rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() & shot.rect();
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000];
    Drawn out;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            out.background = it.key();
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        out.inkContrast = std::max(out.inkContrast, contrast(it.key(), out.background));
    return out;
}
} // namespace

class TestThemeUi : public QObject {
    Q_OBJECT

    ServerAppRig rig;
    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = nullptr;

    QObject *popup(const char *name) { return window->findChild<QObject *>(QLatin1String(name)); }
    bool opened(QObject *popup) { return popup && popup->property("opened").toBool(); }
    bool closed(QObject *popup) { return popup && !popup->property("visible").toBool(); }

    // Brings the screen or sheet of a row on, with some text typed where the row checks a field.
    void show(const QString &screen) {
        window->setProperty("page", screen.startsWith(QStringLiteral("template")) ? 1
                                    : screen == QStringLiteral("rewards")         ? 2
                                    : screen == QStringLiteral("pool")            ? 3
                                                                                  : 0);
        if (screen == QStringLiteral("login")) {
            findItem(window, QStringLiteral("userNameFieldInput"))->setProperty("text", QStringLiteral("小明"));
            findItem(window, QStringLiteral("passwordFieldInput"))->setProperty("text", QStringLiteral("secret"));
        } else if (screen == QStringLiteral("addSheet")) {
            QMetaObject::invokeMethod(popup("addSheet"), "open");
            QTRY_VERIFY(opened(popup("addSheet")));
            QTRY_VERIFY(findItem(window, QStringLiteral("addTodoText"))->hasActiveFocus());
            findItem(window, QStringLiteral("addTodoText"))->setProperty("text", QStringLiteral("买菜"));
        } else if (screen == QStringLiteral("editSheet")) {
            QMetaObject::invokeMethod(popup("editSheet"), "openFor", Q_ARG(QVariant, 1), Q_ARG(QVariant, QStringLiteral("写周报")),
                                      Q_ARG(QVariant, QStringLiteral("周五前")), Q_ARG(QVariant, QStringLiteral("4294198070")));
            QTRY_VERIFY(opened(popup("editSheet")));
        } else if (screen == QStringLiteral("templateSheet")) {
            QVERIFY(clickItem(window, QStringLiteral("templateNew")));
            QTRY_VERIFY(opened(popup("templateSheet")));
            findItem(window, QStringLiteral("templateName"))->setProperty("text", QStringLiteral("晨读"));
        }
        QTest::qWait(300); // the sheets' and fields' own animations
    }

    void hide(const QString &screen) {
        for (const char *name : {"addSheet", "editSheet", "templateSheet"})
            if (screen == QLatin1String(name)) {
                QMetaObject::invokeMethod(popup(name), "close");
                QVERIFY(QTest::qWaitFor([&] { return closed(popup(name)); }));
            }
    }

private slots:
    void initTestCase() {
        QVERIFY(rig.start(QStringLiteral("themeuser")));
        TodoTemplate morning;
        morning.name = QStringLiteral("晨读二十页");
        morning.color = QStringLiteral("4294198070");
        QVERIFY(sync(rig.templates()->addTemplate(morning)));
        // Something won and a pool to draw from, as the reward screens show them.
        QVERIFY(sync(rig.rewards()->createRewardItem(QStringLiteral("一杯奶茶"))));
        QVERIFY(sync(rig.rewards()->createOrUpdateRewardPool({QStringLiteral("一杯奶茶"), QStringLiteral("看一部电影")})));
        engine = rig.engine.get();
        window = rig.loadHost(QStringLiteral("theme_test_host"), kHostBody);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanupTestCase() { QGuiApplication::setPalette(desktopPalette(false)); }

    void textsStandOut_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("texts");
        for (const bool dark : {false, true}) {
            const char *mode = dark ? "dark" : "light";
            QTest::addRow("%s login fields", mode)
                << dark << QStringLiteral("login") << QStringList{"userNameFieldInput", "passwordFieldInput"};
            QTest::addRow("%s add sheet", mode) << dark << QStringLiteral("addSheet") << QStringList{"addTodoTitle", "addTodoText"};
            QTest::addRow("%s edit sheet", mode) << dark << QStringLiteral("editSheet") << QStringList{"editSheetTitle", "editName"};
            QTest::addRow("%s template sheet", mode)
                << dark << QStringLiteral("templateSheet") << QStringList{"templateSheetTitle", "templateName"};
            QTest::addRow("%s template titles", mode) << dark << QStringLiteral("templates") << QStringList{"templateTitle0"};
            QTest::addRow("%s reward page", mode) << dark << QStringLiteral("rewards") << QStringList{"inventoryName", "pointsLine"};
            QTest::addRow("%s pool editor", mode) << dark << QStringLiteral("pool") << QStringList{"poolLineText"};
        }
    }

    void textsStandOut() {
        QFETCH(bool, dark);
        QFETCH(QString, screen);
        QFETCH(QStringList, texts);
        QGuiApplication::setPalette(desktopPalette(dark));
        // A sheet left open would cover the next row's screen.
        const auto closeAgain = qScopeGuard([&] { hide(screen); });
        show(screen);
        const QImage shot = window->grabWindow();
        screenshot(window, QStringLiteral("theme_%1_%2").arg(dark ? "dark" : "light", screen));
        for (const QString &name : texts) {
            QQuickItem *text = findItem(window, name);
            QVERIFY2(text, qPrintable(name));
            const Drawn seen = drawn(shot, text);
            QVERIFY2(seen.inkContrast >= 4.5,
                     qPrintable(QStringLiteral("%1: contrast %2 on %3").arg(name).arg(seen.inkContrast)
                                    .arg(QColor(seen.background).name())));
            // The surface is the mode's own: dark under a dark desktop, light under a light one.
            QCOMPARE(luminance(seen.background) < 0.2, dark);
        }
    }

    void noticesBringTheirOwnColours_data() {
        QTest::addColumn<NoticeStyle>("style");
        QTest::newRow("standard: translucent black on white") << NoticeStyle{};
        QTest::newRow("failure: dark red on pale red") << NoticeStyle{false, 0xFFFFEEEE, 0xFFB71C1C, 3000};
        QTest::newRow("saved: white on green, at the bottom") << NoticeStyle{true, 0xFF4CAF50, 0xFFFFFFFF, 2000};
    }

    void noticesBringTheirOwnColours() {
        // Each notice replaces the colours of the one before, alpha included.
        QFETCH(NoticeStyle, style);
        rig.notices().show(QStringLiteral("提示"), QStringLiteral("网络连接失败"), style);
        const auto dismiss = qScopeGuard([&] { rig.notices().dismiss(); });
        QQuickItem *card = findItem(window, QStringLiteral("notice"));
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(card->property("color").value<QColor>(), QColor::fromRgba(style.background));
        for (const char *text : {"noticeTitle", "noticeText"})
            QCOMPARE(findItem(window, QLatin1String(text))->property("color").value<QColor>(),
                     QColor::fromRgba(style.textColor));
    }
};

QTEST_MAIN(TestThemeUi)
#include "tst_theme_ui.moc"
