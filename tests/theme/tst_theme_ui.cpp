// Light and dark under Xvfb: the desktop's palette switches the theme, and the texts that a dark
// palette once drew white on white (login fields, sheet headings, template titles) stand out
// from what is under them, as drawn. Every screen of the application's own window is then swept:
// each text shown, against what is drawn under it, reads at 4.5:1 or better in both palettes,
// and a modal sheet darkens the window behind it.
#include "app_rig.h"
#include "sync/sync_status.h"

#include "support/screens.h"

#include <QPalette>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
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
bool isText(QQuickItem *item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// Shows words (not only icons or emoji).
bool hasWords(QQuickItem *item) {
    if (item->property("font").value<QFont>().family() == QLatin1String("Material Icons"))
        return false;
    const QString text = item->property("text").toString();
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

double shownOpacity(QQuickItem *item) {
    double opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// The part of an item the window shows: inside the window and every clipping ancestor.
QRect shownRect(QQuickItem *item, const QRect &window) {
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        if (p->clip())
            rect &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    return rect.toAlignedRect() & window;
}

QRgb mostCommon(const QImage &shot, const QRect &rect) {
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// Every text with words that `root` shows, each as "name 'text': ratio ink on background" when it
// reads at less than 4.5:1. Its background is read from the window drawn with all texts made
// transparent; its ink is its colour, laid over that background at its opacity.
QStringList unreadableTexts(QQuickWindow *window, QQuickItem *root) {
    struct Shown {
        QQuickItem *item;
        QRect rect;
        QColor colour;
        double opacity;
    };
    QList<Shown> texts;
    for (QQuickItem *item : allItems(root)) {
        if (!isText(item) || !item->isVisible() || !item->isEnabled() || !hasWords(item))
            continue;
        const double opacity = shownOpacity(item);
        const QRect rect = shownRect(item, QRect(QPoint(0, 0), window->size()));
        if (opacity < 0.99 || rect.width() < 4 || rect.height() < 4)
            continue; // fading, hidden or scrolled away
        texts.append({item, rect, item->property("color").value<QColor>(), opacity});
    }
    for (const Shown &t : texts)
        t.item->setProperty("color", QColor(Qt::transparent));
    const QImage bare = window->grabWindow();
    for (const Shown &t : texts)
        t.item->setProperty("color", t.colour);
    QStringList out;
    for (const Shown &t : texts) {
        const QColor under = QColor::fromRgb(mostCommon(bare, t.rect));
        const double a = t.colour.alphaF() * t.opacity;
        const QColor ink = QColor::fromRgbF(t.colour.redF() * a + under.redF() * (1 - a),
                                            t.colour.greenF() * a + under.greenF() * (1 - a),
                                            t.colour.blueF() * a + under.blueF() * (1 - a));
        const double ratio = contrast(ink.rgb(), under.rgb());
        if (ratio < 4.5)
            out << QStringLiteral("%1 '%2': %3 %4 on %5")
                       .arg(t.item->objectName().isEmpty() ? QString::fromLatin1(t.item->metaObject()->className())
                                                           : t.item->objectName(),
                            t.item->property("text").toString().left(20))
                       .arg(ratio, 0, 'f', 2)
                       .arg(ink.name(), under.name());
    }
    return out;
}

// The item of the popup (sheet, dialog) that holds `inside`: a child of the window's overlay.
QQuickItem *popupOf(QQuickItem *inside) {
    for (QQuickItem *item = inside; item && item->parentItem(); item = item->parentItem())
        if (item->parentItem()->inherits("QQuickOverlay"))
            return item;
    return nullptr;
}

// A plan of every block the renderer draws: headers of each level, text with styled and code
// runs, lists, a code block and a rule.
const QStringList kPlanPieces = {
    QStringLiteral("```markdown\n# 一级标题\n## 二级标题\n### 三级标题\n"),
    QStringLiteral("#### 四级标题\n##### 五级标题\n###### 六级标题\n"),
    QStringLiteral("先**打开文档**，再写 `标题` 和 *提纲*。\n\n- 打开文档\n- 写下标题\n\n1. 第一步\n2. 第二步\n\n"),
    QStringLiteral("- [x] 已完成\n- [ ] 未完成\n\n---\n\n    代码块 code\n\n现在就开始！\n```"),
};
} // namespace

class TestThemeUi : public QObject {
    Q_OBJECT

    ServerAppRig rig;
    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = nullptr;
    WindowDriver host; // drives `window`
    // The application's own window, for the sweep of every screen.
    ServerAppRig appRig;
    WindowDriver app;
    qint64 taskId = 0;

    QObject *popup(const char *name) { return window->findChild<QObject *>(QLatin1String(name)); }
    QObject *tipSheet() { return app.item(QStringLiteral("tipEditView"))->findChild<QObject *>(QStringLiteral("tipSheet")); }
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
        host.waitStill(); // the sheets' and fields' own animations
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
        host.drive(window);
        QVERIFY(host.window);

        // The window's account: tasks now, later and done (today on the rig's clock), a tip, a
        // pool, an inventory and a template, and a dashboard with both the grid and the chart.
        QVERIFY(appRig.start(QStringLiteral("themeapp")));
        QList<Todo> tasks(4);
        const char *names[] = {"整理书桌", "写周报", "读书二十页", "跑步"};
        for (int i = 0; i < tasks.size(); ++i) {
            tasks[i].name = QString::fromUtf8(names[i]);
            tasks[i].content = QStringLiteral("备注");
            tasks[i].status = i == 2 ? Todo::Later : Todo::Now;
            tasks[i].index = i;
        }
        tasks[3].completeTime = DateTime::fromEpochMicros(appRig.clock.nowEpochMicros() - 3600000000LL, false);
        QVERIFY(sync(appRig.todos()->createTodo(tasks)));
        QVERIFY(sync(appRig.templates()->addTemplate(morning)));
        QVERIFY(sync(appRig.rewards()->createRewardItem(QStringLiteral("一杯奶茶"))));
        QVERIFY(sync(appRig.rewards()->createOrUpdateRewardPool({QStringLiteral("一杯奶茶"), QStringLiteral("看一部电影")})));
        QVERIFY(sync(appRig.rewards()->setTips({Tip{QStringLiteral("先做五分钟"), QStringLiteral("好的")}})));
        appRig.app->settings()->setShowHourCount(true);
        sync(appRig.todos()->fetchAllTodos());
        taskId = *appRig.todos()->todos().at(0)->id;
        appRig.useStreamingChatServer(appRig.aiServer);
        appRig.aiServer.setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Response r;
            r.contentType = "text/event-stream";
            for (const QString &piece : kPlanPieces)
                r.pieces << ScriptedServer::chatStreamEvent(piece);
            r.pieces << QByteArray("data: [DONE]\n\n");
            return r;
        });
        // Work waiting for an unreachable server and two changes it refused: the home screen's
        // marks and the screen of refused changes are measured with the rest.
        SyncStatus *status = appRig.app->sync();
        status->setOffline(true);
        status->setPendingCount(2);
        const QDateTime made(QDate(2026, 12, 14), QTime(2, 0), Qt::UTC);
        status->addRefused({std::nullopt, QStringLiteral("编辑任务：写周报"), QStringLiteral("任务已在其他设备上删除"), made});
        status->addRefused({std::nullopt, QStringLiteral("完成任务：跑步"), QStringLiteral("服务器拒绝了这项更改"), made});
        app.openRoot(appRig);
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
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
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

    // Every screen of the window, and the sheets and dialogs on them, in both palettes.
    void everyScreenReads_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("screen");
        const QStringList screens = {QStringLiteral("tasks"), QStringLiteral("rewards"), QStringLiteral("menu"),
                                     Screens::TodoTemplateView, Screens::RewardPoolTab, Screens::QuestionPage,
                                     QStringLiteral("plan"), Screens::BreathingPage, Screens::TipEditView,
                                     QStringLiteral("tipSheet"), Screens::SettingView, Screens::Browser,
                                     Screens::UserInfoView, Screens::FocusView, Screens::TodoDetailPage,
                                     Screens::LoginView, Screens::RegisterView, Screens::RefusedChangesView};
        for (const bool dark : {false, true})
            for (const QString &screen : screens)
                QTest::addRow("%s %s", dark ? "dark" : "light", qPrintable(screen)) << dark << screen;
    }

    void everyScreenReads() {
        QFETCH(bool, dark);
        QFETCH(QString, screen);
        QGuiApplication::setPalette(desktopPalette(dark));
        app.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(app.window));
        appRig.notices().dismiss();
        const auto home = qScopeGuard([&] {
            appRig.navigator().replaceAll(Screens::MyApp);
            app.settle();
        });
        QQuickItem *root = app.window->contentItem();
        if (screen == QStringLiteral("tasks") || screen == QStringLiteral("rewards") || screen == QStringLiteral("menu")) {
            appRig.todos()->refreshDependents();
            app.click(screen == QStringLiteral("tasks") ? QStringLiteral("tab0")
                      : screen == QStringLiteral("rewards") ? QStringLiteral("tab1")
                                                            : QStringLiteral("tab2"));
        } else if (screen == QStringLiteral("plan")) {
            // Through the questions to the plan, which streams in as markdown.
            QVERIFY(appRig.navigator().push(Screens::QuestionPage));
            app.settle();
            QObject *vm = app.item(QStringLiteral("questionPage"))->property("viewModel").value<QObject *>();
            const auto step = [&](const char *method, int arg) {
                appRig.clock.advanceMillis(60000);
                QMetaObject::invokeMethod(vm, "tick");
                QMetaObject::invokeMethod(vm, method, Q_ARG(int, arg));
            };
            step("choose", 0);
            step("selectTask", 0);
            step("choose", 0);
            QTRY_VERIFY(!vm->property("isTyping").toBool());
            QTRY_VERIFY(app.item(QStringLiteral("answer_0")));
        } else if (screen == QStringLiteral("tipSheet")) {
            QVERIFY(appRig.navigator().push(Screens::TipEditView));
            app.settle();
            app.click(QStringLiteral("tipCard0"));
            QTRY_VERIFY(app.item(QStringLiteral("tipSave")));
            root = popupOf(app.item(QStringLiteral("tipSave")));
            QVERIFY(root);
        } else {
            QVariantMap properties;
            if (screen == Screens::FocusView || screen == Screens::TodoDetailPage)
                properties.insert(QStringLiteral("todoId"), taskId);
            QVERIFY(appRig.navigator().push(screen, properties));
        }
        app.settle();
        app.shot(QStringLiteral("theme_%1_screen_%2").arg(dark ? "dark" : "light", screen));
        const QStringList unreadable = unreadableTexts(app.window, root);
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("\n    "))));
        if (screen == QStringLiteral("tipSheet"))
            QMetaObject::invokeMethod(tipSheet(), "close");
    }

    // A modal sheet darkens what is behind it, in dark as in light.
    void modalDimDarkens_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void modalDimDarkens() {
        QFETCH(bool, dark);
        QGuiApplication::setPalette(desktopPalette(dark));
        app.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(app.window));
        QVERIFY(appRig.navigator().push(Screens::TipEditView));
        const auto home = qScopeGuard([&] {
            appRig.navigator().replaceAll(Screens::MyApp);
            app.settle();
        });
        app.settle();
        const QPoint page(app.window->width() / 2, app.window->height() / 3);
        const QRgb before = app.window->grabWindow().pixel(page);
        app.click(QStringLiteral("tipAdd"));
        QTRY_VERIFY(app.item(QStringLiteral("tipSave")));
        QObject *sheet = tipSheet();
        QTRY_VERIFY(sheet->property("opened").toBool());
        QVERIFY(app.waitStill()); // the dim's own fade
        const QRgb behind = app.window->grabWindow().pixel(page);
        app.shot(QStringLiteral("theme_%1_modal_dim").arg(dark ? "dark" : "light"));
        QMetaObject::invokeMethod(sheet, "close");
        QVERIFY2(luminance(behind) < luminance(before) * 0.8,
                 qPrintable(QStringLiteral("%1 behind the sheet, %2 without").arg(QColor(behind).name(), QColor(before).name())));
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
