// The settings screen in the real window against the real task server: its switches drive the
// dashboard's time grid and hourly chart, and its field the lottery's cost.
#include "support/screens.h"
#include "tab_ui_fixture.h"
#include "window_setting.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

class TestSettingsUi : public QObject, public TabUiFixture {
    Q_OBJECT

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
    void initTestCase() { openWithTheDaysTasks(); }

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

QTEST_MAIN(TestSettingsUi)
#include "tst_settings_ui.moc"
