// The date browser in the real window against the real task server: the week and the month,
// a day without tasks, a task reopened from its row, and the account fetched on the way back.
#include "menu_ui_fixture.h"
#include "support/screens.h"
#include "window_setting.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

class TestBrowserUi : public QObject, public MenuUiFixture {
    Q_OBJECT

private slots:
    void initTestCase() { openWithTheHistory(); }

    void browserWeekMonthAndBackFetchesTheList() {
        openCard(3, Screens::Browser);
        QObject *vm = viewModelOf(QStringLiteral("browser"));
        QVERIFY(vm);
        QTRY_VERIFY(!vm->property("loading").toBool());
        QCOMPARE(textIn(item(QStringLiteral("browser")), QStringLiteral("browserTitle")), QStringLiteral("2026-12-14"));
        // The day's two tasks, the one finished twenty past midnight included.
        QStringList titles;
        for (QQuickItem *i : allItems(item(QStringLiteral("browser"))))
            if (i->objectName().startsWith(QStringLiteral("dayRow_")) && i->isVisible())
                titles << textIn(i, QStringLiteral("title"));
        titles.sort();
        QCOMPARE(titles, (QStringList{"晨跑五公里", "读完第三章"}));
        QVERIFY(!item(QStringLiteral("emptyDay")));
        shot(QStringLiteral("browser_week"));

        QVERIFY(clickItem(window, QStringLiteral("monthFormat")));
        QTRY_COMPARE(vm->property("format").toInt(), 0);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        shot(QStringLiteral("browser_month"));
        // A day without tasks (the grid places its new cells at its next polish).
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *empty = item(QStringLiteral("day_2026-12-09"));
        QVERIFY(empty);
        clickItem(window, empty);
        QTRY_COMPARE(textIn(item(QStringLiteral("browser")), QStringLiteral("browserTitle")), QStringLiteral("2026-12-09"));
        QTRY_VERIFY(item(QStringLiteral("emptyDay")));
        QCOMPARE(item(QStringLiteral("emptyDay"))->property("text").toString(), QStringLiteral("今天没有完成任何任务哦！"));
        QVERIFY(clickItem(window, QStringLiteral("weekFormat")));
        QTRY_COMPARE(vm->property("format").toInt(), 2);
        QCOMPARE(textIn(item(QStringLiteral("browser")), QStringLiteral("browserTitle")), QStringLiteral("2026-12-09"));

        // Reopening a task from its row takes it off the day at once.
        QVERIFY(QQuickTest::qWaitForPolish(window));
        clickItem(window, item(QStringLiteral("day_2026-12-10")));
        QTRY_COMPARE(textIn(item(QStringLiteral("browser")), QStringLiteral("browserTitle")), QStringLiteral("2026-12-10"));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *reopen = nullptr;
        for (QQuickItem *i : allItems(item(QStringLiteral("browser"))))
            if (i->objectName() == QStringLiteral("reopenButton") && i->isVisible())
                reopen = i;
        QVERIFY(reopen);
        clickItem(window, reopen);
        QTRY_VERIFY(item(QStringLiteral("emptyDay")));

        rig.network.sent.clear();
        QVERIFY(clickItem(window, QStringLiteral("browserBack")));
        QTRY_COMPARE(rig.navigator().depth(), 1);
        QTRY_VERIFY(rig.network.sent.contains("GET /FocusItem/getmydataV2"));
        // The reopened task is back on the home screen's list.
        QTRY_VERIFY(rig.todos()->todos().indexWhere([](const Todo &t) {
            return t.name == QStringLiteral("🧾 报销发票") && !t.completeTime;
        }) >= 0);
        settle();
    }
};

QTEST_MAIN(TestBrowserUi)
#include "tst_browser_ui.moc"
