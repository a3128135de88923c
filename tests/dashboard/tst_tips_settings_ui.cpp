// The tips editor, the tip card, the settings screen and the dashboard in the real window
// against the real task server, driven with mouse and keyboard.
#include "app_rig.h"
#include "menu_view_model.h"
#include "support/screens.h"
#include "test_env.h"
#include "window_setting.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

class TestTipsSettingsUi : public QObject, public WindowDriver {
    Q_OBJECT

    std::unique_ptr<IsolatedHome> home;
    ServerAppRig rig;

    static int cardIndexOf(const QString &screen) {
        const auto &cards = MenuViewModel::cardList();
        for (qsizetype i = 0; i < cards.size(); ++i)
            if (cards.at(i).screen == screen)
                return int(i);
        return -1;
    }
    void openFromMenu(const QString &screen) {
        QVERIFY(clickItem(window, QStringLiteral("tab2")));
        QTRY_VERIFY(item(QStringLiteral("menuView")));
        const int index = cardIndexOf(screen);
        QVERIFY(index >= 0);
        QMetaObject::invokeMethod(item(QStringLiteral("menuView")), "positionViewAtIndex", Q_ARG(int, index),
                                  Q_ARG(int, 0));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = item(QStringLiteral("menuCard%1").arg(index))));
        clickItem(window, findItem(card, QStringLiteral("cardAction")));
        QTRY_COMPARE(rig.navigator().top(), screen);
        settle();
    }
    void back(const QString &button) {
        rig.notices().dismiss(); // the back step would close a showing notice first
        QVERIFY(clickItem(window, button));
        QTRY_COMPARE(rig.navigator().depth(), 1);
        settle();
    }
    void showTaskTab() {
        QVERIFY(clickItem(window, QStringLiteral("tab0")));
        QTRY_VERIFY(item(QStringLiteral("dashboardCard")));
        settle();
    }
    // The sheet has slid in when its save button is wholly inside the window and it has come
    // to rest.
    void waitForSheet() {
        QTRY_VERIFY(item(QStringLiteral("tipSave")));
        QQuickItem *save = item(QStringLiteral("tipSave"));
        QTRY_VERIFY(save->mapToScene(QPointF(0, save->height())).y() <= window->height() - 20);
        waitStill();
    }
    // Types as an input method commits text.
    void type(const QString &text) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QGuiApplication::sendEvent(window->activeFocusItem(), &commit);
    }
    void clickField(const QString &name) {
        QQuickItem *field = item(name);
        QVERIFY(field);
        clickItem(window, field);
        QTRY_VERIFY(window->activeFocusItem());
    }
    // The clock at local time `hour`:`minute` of 2026-12-15; the dashboard redraws.
    void setClock(int hour, int minute) {
        rig.clock.set(DateTime::local(2026, 12, 15, hour, minute).toEpochMicros());
        rig.todos()->refreshDependents();
        QVERIFY(QQuickTest::qWaitForPolish(window));
    }
    QObject *gridModel() {
        QQuickItem *grid = item(QStringLiteral("timeGrid"));
        return grid ? grid->property("viewModel").value<QObject *>() : nullptr;
    }

private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        home = std::make_unique<IsolatedHome>();
        QVERIFY(rig.start(QStringLiteral("李小贴")));
        rig.clock.set(DateTime::local(2026, 12, 15, 16, 40).toEpochMicros());
        QList<Todo> tasks;
        for (auto [hour, minute] : {std::pair{9, 5}, {9, 20}, {9, 45}, {14, 30}, {16, 10}}) {
            Todo t;
            t.name = QStringLiteral("✅ 已完成 %1:%2").arg(hour).arg(minute);
            t.status = 0;
            t.index = qint64(tasks.size());
            t.completeTime = DateTime::local(2026, 12, 15, hour, minute);
            tasks << t;
        }
        // Enough open tasks that the task list is longer than the window.
        for (int i = 0; i < 12; ++i) {
            Todo t;
            t.name = QStringLiteral("待办 %1").arg(i + 1);
            t.status = 0;
            t.index = qint64(tasks.size());
            tasks << t;
        }
        QVERIFY(sync(rig.todos()->createTodo(tasks)));
        sync(rig.todos()->fetchAllTodos());
        openRoot(rig);
    }

    // Adding a tip in the editor puts it on the home card; acknowledging it raises the balance
    // on the server and hides the card, and the next fetch shows it again.
    void tipFromTheEditorToTheCard() {
        QVERIFY(!item(QStringLiteral("tipCard"))); // no tips: the card takes no room
        openFromMenu(Screens::TipEditView);
        QVERIFY(item(QStringLiteral("tipEmptyState")));
        shot(QStringLiteral("tips_editor_empty"));

        QVERIFY(clickItem(window, QStringLiteral("tipAdd")));
        waitForSheet();
        QCOMPARE(item(QStringLiteral("tipSheetTitle"))->property("text").toString(), QStringLiteral("添加新贴士"));
        // The editor's accent is the blue violet, not a purple.
        const QColor face = item(QStringLiteral("tipSave"))->property("background").value<QQuickItem *>()->property("color").value<QColor>();
        QVERIFY2(face.hslHue() >= 235 && face.hslHue() <= 250, qPrintable(face.name()));
        // Each field's label stays on show: in the field while it is empty and unfocused, above
        // the text once it has focus or text.
        const auto label = [&](const char *field) { return findItem(item(QLatin1String(field)), QStringLiteral("fieldLabel")); };
        QVERIFY(label("tipField") && label("confirmationField"));
        QCOMPARE(label("tipField")->property("text").toString(), QStringLiteral("小贴士内容"));
        QCOMPARE(label("confirmationField")->property("text").toString(), QStringLiteral("确认信息 (如: 我知道了)"));
        QTRY_VERIFY(label("tipField")->property("floating").toBool()); // focused on opening
        QVERIFY(!label("confirmationField")->property("floating").toBool());
        clickField(QStringLiteral("tipField"));
        type(QStringLiteral("   "));
        clickField(QStringLiteral("confirmationField"));
        type(QStringLiteral("好的"));
        QVERIFY(label("tipField")->isVisible() && label("tipField")->property("floating").toBool()); // text, no focus
        QVERIFY(label("confirmationField")->isVisible() && label("confirmationField")->property("floating").toBool());
        // Floated, the label sits above the first line of text.
        QQuickItem *confirmation = label("confirmationField");
        QTRY_VERIFY(confirmation->mapToScene(QPointF(0, confirmation->height())).y() <=
                    findItem(item(QStringLiteral("confirmationField")), QStringLiteral("fieldInput"))->mapToScene(QPointF(0, findItem(item(QStringLiteral("confirmationField")), QStringLiteral("fieldInput"))->property("topPadding").toReal())).y());
        rig.notices().clearHistory();
        QVERIFY(clickItem(window, QStringLiteral("tipSave")));
        QTRY_COMPARE(rig.notices().history().size(), 1);
        QCOMPARE(rig.notices().history()[0].text, QStringLiteral("请填写完整信息"));
        QVERIFY(item(QStringLiteral("tipSheetTitle"))); // the sheet stays
        clickField(QStringLiteral("tipField"));
        type(QStringLiteral("先做五分钟，开始了就好办"));
        shot(QStringLiteral("tips_editor_sheet"));
        QVERIFY(clickItem(window, QStringLiteral("tipSave")));
        QTRY_VERIFY(!item(QStringLiteral("tipSheetTitle")));
        QTRY_VERIFY(item(QStringLiteral("tipCard0")));
        QCOMPARE(textIn(item(QStringLiteral("tipCard0")), QStringLiteral("tipNumber")), QStringLiteral("1"));
        QCOMPARE(textIn(item(QStringLiteral("tipCard0")), QStringLiteral("tipConfirmation")), QStringLiteral("好的"));
        rig.notices().dismiss();
        shot(QStringLiteral("tips_editor_filled"));
        back(QStringLiteral("tipEditBack"));

        // The server holds the tip; the card on the home screen shows it.
        sync(rig.todos()->fetchAllTodos());
        QCOMPARE(rig.todos()->tips().size(), 1);
        showTaskTab();
        QTRY_VERIFY(item(QStringLiteral("tipCard")));
        QCOMPARE(textIn(item(QStringLiteral("tipsView")), QStringLiteral("tipContent")), QStringLiteral("先做五分钟，开始了就好办"));
        QCOMPARE(textIn(item(QStringLiteral("tipsView")), QStringLiteral("tipConfirmText")), QStringLiteral("好的"));
        shot(QStringLiteral("tip_card"));

        const qint64 before = rig.todos()->points();
        QVERIFY(clickItem(window, QStringLiteral("tipConfirm")));
        QTRY_VERIFY(rig.todos()->points() > before);
        const qint64 after = rig.todos()->points();
        QVERIFY(after - before >= 1 && after - before <= 1000);
        QTRY_VERIFY(!item(QStringLiteral("tipCard")));
        QTRY_COMPARE(item(QStringLiteral("tipsView"))->height(), 0.0);
        sync(rig.todos()->fetchAllTodos());
        QCOMPARE(rig.todos()->points(), after); // the server has the award
        QTRY_VERIFY(item(QStringLiteral("tipCard")));

        // A confirmation too long for the button stays on one line, cut with an ellipsis.
        rig.todos()->tips().replaceAll({std::make_shared<Tip>(Tip{QStringLiteral("喝口水"), QString(40, QChar(0x597D))})});
        QTRY_VERIFY(item(QStringLiteral("tipConfirmText")) &&
                    item(QStringLiteral("tipConfirmText"))->property("truncated").toBool());
        QCOMPARE(item(QStringLiteral("tipConfirmText"))->property("lineCount").toInt(), 1);
        shot(QStringLiteral("tip_card_long_confirmation"));
    }

    // The settings screen's switches drive the dashboard: the 24-hour grid, the day and night
    // grids, the hourly chart, and an empty card with both off.
    void settingsDriveTheDashboard() {
        showTaskTab();
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("pointAnimationOverlay")), 15000); // the award's count-up
        QVERIFY(item(QStringLiteral("timeGrid")));
        QVERIFY(!item(QStringLiteral("hourlyChart")));
        setClock(16, 40);
        QCOMPARE(gridModel()->property("hourCount").toInt(), 24);
        QCOMPARE(textIn(item(QStringLiteral("timeGrid")), QStringLiteral("timeGridClock")), QStringLiteral("16:40"));
        shot(QStringLiteral("dashboard_24h"));

        openFromMenu(Screens::SettingView);
        shot(QStringLiteral("settings"));
        QVERIFY(clickItem(window, QStringLiteral("timer24Switch")));
        QVERIFY(!rig.app->settings()->showTimer24Hours());
        QVERIFY(clickItem(window, QStringLiteral("hourCountSwitch")));
        QVERIFY(rig.app->settings()->showHourCount());
        clickField(QStringLiteral("lotteryField"));
        for (const char *key : {"1", "2", "0"})
            QTest::keyClick(window, key[0]);
        QCOMPARE(rig.app->settings()->lotteryPoints(), 120);
        QCOMPARE(textIn(item(QStringLiteral("lotteryRow")), QStringLiteral("settingSubtitle")), QStringLiteral("当前积分：120"));
        QTest::keyClick(window, 'a');
        QCOMPARE(rig.app->settings()->lotteryPoints(), 120);
        back(QStringLiteral("settingBack"));

        // The chart switch shows at the next redraw of the card.
        showTaskTab();
        setClock(16, 40);
        QTRY_VERIFY(item(QStringLiteral("hourlyChart")));
        // The card grew under a list that showed its top: the top, clock included, stays in view.
        QQuickItem *list = item(QStringLiteral("taskFlick"));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QTRY_VERIFY(list->property("atYBeginning").toBool());
        QQuickItem *clock = item(QStringLiteral("timeGridClock"));
        QVERIFY(clock);
        QVERIFY(clock->mapToScene(QPointF(0, 0)).y() >= list->mapToScene(QPointF(0, 0)).y());
        QCOMPARE(gridModel()->property("hourCount").toInt(), 16);
        QQuickItem *nine = item(QStringLiteral("hourCell9"));
        QVERIFY(nine);
        QCOMPARE(textIn(nine, QStringLiteral("hourCount")), QStringLiteral("3"));
        QCOMPARE(textIn(item(QStringLiteral("hourCell14")), QStringLiteral("hourCount")), QStringLiteral("1"));
        QCOMPARE(item(QStringLiteral("hourCell16"))->property("border").value<QObject *>()->property("width").toInt(), 2);
        shot(QStringLiteral("dashboard_day_chart"));
        setClock(6, 20);
        QCOMPARE(gridModel()->property("hourCount").toInt(), 8);
        shot(QStringLiteral("dashboard_night_chart"));

        // Both off: the card is empty at once.
        openFromMenu(Screens::SettingView);
        QVERIFY(clickItem(window, QStringLiteral("hourCountSwitch")));
        QVERIFY(clickItem(window, QStringLiteral("showTimerSwitch")));
        back(QStringLiteral("settingBack"));
        QVERIFY(clickItem(window, QStringLiteral("tab0")));
        settle();
        QVERIFY(!item(QStringLiteral("timeGrid")));
        QVERIFY(!item(QStringLiteral("hourlyChart")));
        QCOMPARE(item(QStringLiteral("dashboardCard")), nullptr); // hidden, no room taken
        // Switched on again from the settings screen, the card grows while the task page is
        // hidden; the list showed its top, and shows it, clock included, when it comes back.
        openFromMenu(Screens::SettingView);
        QVERIFY(clickItem(window, QStringLiteral("showTimerSwitch")));
        QVERIFY(rig.app->settings()->showTimer());
        back(QStringLiteral("settingBack"));
        QVERIFY(clickItem(window, QStringLiteral("tab0")));
        settle();
        QTRY_VERIFY(item(QStringLiteral("timeGridClock")));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QTRY_VERIFY(item(QStringLiteral("taskFlick"))->property("atYBeginning").toBool());
        QVERIFY(item(QStringLiteral("timeGridClock"))->mapToScene(QPointF(0, 0)).y() >=
                item(QStringLiteral("taskFlick"))->mapToScene(QPointF(0, 0)).y());
    }
};

QTEST_MAIN(TestTipsSettingsUi)
#include "tst_tips_settings_ui.moc"
