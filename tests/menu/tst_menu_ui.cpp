// The menu in the real window against the real task server: each card that has a screen opens
// it and comes back, the update check, the profile's sheet, the date browser, and logging out
// from the profile and in as another user.
#include "app_rig.h"
#include "browser_view_model.h"
#include "menu_view_model.h"
#include "support/screens.h"
#include "test_env.h"
#include "window_setting.h"

#include <QClipboard>
#include <QScopeGuard>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

class TestMenuUi : public QObject, public WindowDriver {
    Q_OBJECT

    std::unique_ptr<IsolatedHome> home;
    ServerAppRig rig;

    // The menu tab, scrolled so that card `index` is in view, and a click on its action pill.
    void pressCard(int index) {
        QQuickItem *menu = item(QStringLiteral("menuView"));
        QVERIFY(menu);
        QMetaObject::invokeMethod(menu, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0 /*Beginning*/));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = item(QStringLiteral("menuCard%1").arg(index))));
        QQuickItem *pill = findItem(card, QStringLiteral("cardAction"));
        QVERIFY(pill);
        clickItem(window, pill);
    }
    // The screen of card `index`, opened from the menu tab and settled.
    void openCard(int index, const QString &screen) {
        showMenuTab();
        pressCard(index);
        QTRY_COMPARE(rig.navigator().top(), screen);
        settle();
    }
    void showMenuTab() {
        QTRY_VERIFY(item(QStringLiteral("tab2")));
        QVERIFY(clickItem(window, QStringLiteral("tab2")));
        QTRY_VERIFY(item(QStringLiteral("menuView")));
        QVERIFY(QQuickTest::qWaitForPolish(window));
    }
    QObject *viewModelOf(const QString &page) {
        QQuickItem *i = item(page);
        return i ? i->property("viewModel").value<QObject *>() : nullptr;
    }

private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        home = std::make_unique<IsolatedHome>();
        // Today is 2026-12-14 (a Monday) on the rig's clock.
        QVERIFY(rig.start(QStringLiteral("张小明")));
        QList<Todo> tasks;
        auto add = [&tasks](const QString &name, std::optional<DateTime> done, const char *color) {
            Todo t;
            t.name = name;
            t.status = 0;
            t.index = qint64(tasks.size());
            t.color = QString::fromLatin1(color);
            t.completeTime = done;
            tasks << t;
        };
        add(QStringLiteral("📚 读完第三章"), DateTime::local(2026, 12, 14, 0, 20), "4280391411");
        add(QStringLiteral("🏃 晨跑五公里"), DateTime::local(2026, 12, 14, 7, 5), "4283215696");
        add(QStringLiteral("🧾 报销发票"), DateTime::local(2026, 12, 10, 16, 0), "4294198070");
        add(QStringLiteral("📞 给妈妈打电话"), DateTime::local(2026, 12, 3, 20, 0), "4288423856");
        add(QStringLiteral("还没开始的事"), std::nullopt, "4288585374");
        QVERIFY(sync(rig.todos()->createTodo(tasks)));
        sync(rig.todos()->fetchAllTodos());

        // The root shows the home screen of the logged-in account.
        openRoot(rig);
    }

    void cleanupTestCase() {
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    }

    void menuShowsTheVersionAndChecksIt() {
        showMenuTab();
        QQuickItem *versionCard = nullptr;
        shot(QStringLiteral("menu"));
        QMetaObject::invokeMethod(item(QStringLiteral("menuView")), "positionViewAtEnd");
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QTRY_VERIFY((versionCard = item(QStringLiteral("menuCard7"))));
        QCOMPARE(textIn(versionCard, QStringLiteral("cardSubtitle")), QStringLiteral(QUILLMERE_VERSION));
        // The installation names no update host: the task server publishes its own version.
        rig.notices().clearHistory();
        pressCard(7);
        QTRY_COMPARE(rig.notices().history().size(), 1);
        QCOMPARE(rig.notices().history().at(0).title, QStringLiteral("检查更新"));
        QCOMPARE(rig.notices().history().at(0).text, QStringLiteral("已是最新版本"));
        QVERIFY(rig.notices().history().at(0).style.atBottom);
        shot(QStringLiteral("menu_up_to_date"));
        rig.notices().dismiss();
    }

    void templatesAndPoolCardsOpenAndComeBack_data() {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("back");
        QTest::newRow("templates") << 4 << Screens::TodoTemplateView << QStringLiteral("templateBack");
        QTest::newRow("reward pool") << 1 << Screens::RewardPoolTab << QStringLiteral("poolBack");
    }
    void templatesAndPoolCardsOpenAndComeBack() {
        QFETCH(int, card);
        QFETCH(QString, screen);
        QFETCH(QString, back);
        openCard(card, screen);
        QVERIFY(clickItem(window, back));
        QTRY_COMPARE(rig.navigator().depth(), 1);
        settle();
        QVERIFY(item(QStringLiteral("menuView")));
    }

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

    void profileSheetCancelAndSave() {
        openCard(0, Screens::UserInfoView);
        QQuickItem *page = item(QStringLiteral("userInfoView"));
        QVERIFY(page);
        QCOMPARE(textIn(page, QStringLiteral("avatarText")), QStringLiteral("张"));
        QCOMPARE(textIn(findItem(page, QStringLiteral("nameCard")), QStringLiteral("value")), QStringLiteral("张小明"));
        QCOMPARE(textIn(findItem(page, QStringLiteral("descriptionCard")), QStringLiteral("value")), QStringLiteral("暂无简介"));
        QVERIFY(!textIn(findItem(page, QStringLiteral("dateCard")), QStringLiteral("value")).isEmpty());
        shot(QStringLiteral("profile"));

        // The info button's dialog.
        QVERIFY(clickItem(window, QStringLiteral("descriptionInfo")));
        QObject *infoDialog = window->findChild<QObject *>(QStringLiteral("descriptionInfoDialog"));
        QTRY_VERIFY(infoDialog->property("opened").toBool());
        QMetaObject::invokeMethod(infoDialog, "close");
        QTRY_VERIFY(!infoDialog->property("visible").toBool());

        // "取消" changes nothing, even after editing.
        QObject *sheet = window->findChild<QObject *>(QStringLiteral("descriptionSheet"));
        QVERIFY(sheet);
        QVERIFY(clickItem(window, QStringLiteral("editLink")));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QQuickItem *field = item(QStringLiteral("descriptionField"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("无个人简介"));
        shot(QStringLiteral("profile_sheet"));
        field->setProperty("text", QStringLiteral("不该保存"));
        rig.network.sent.clear();
        QVERIFY(clickItem(window, QStringLiteral("cancelDescription")));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(rig.network.sent.isEmpty());
        QCOMPARE(rig.auth()->userDescription(), QVariant());

        // "保存" shows the text and closes the sheet once the server has it.
        QVERIFY(clickItem(window, QStringLiteral("editLink")));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(field->property("text").toString(), QStringLiteral("无个人简介"));
        field->setProperty("text", QStringLiteral("我是一名设计师，平时画界面"));
        QVERIFY(clickItem(window, QStringLiteral("saveDescription")));
        QTRY_COMPARE(textIn(findItem(page, QStringLiteral("descriptionCard")), QStringLiteral("value")),
                     QStringLiteral("我是一名设计师，平时画界面"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        shot(QStringLiteral("profile_saved"));
        QVERIFY(clickItem(window, QStringLiteral("profileBack")));
        QTRY_COMPARE(rig.navigator().depth(), 1);
        settle();
    }

    void logoutThenAnotherAccountSeesNothingOfTheFirst() {
        openCard(0, Screens::UserInfoView);
        QVERIFY(clickItem(window, QStringLiteral("logoutButton")));
        QTRY_VERIFY(item(QStringLiteral("loginView")));
        QCOMPARE(rig.navigator().depth(), 1);
        settle();
        QVERIFY(!rig.auth()->isLoggedIn());
        QVERIFY(!rig.auth()->hasUser());
        QCOMPARE(rig.todos()->todos().size(), 0);
        QVERIFY(!rig.cache.contains(QStringLiteral("todo_data")));

        // The second account, on the same machine, through the login screen. Its menu reports
        // another running version, so the check finds one to offer.
        QVERIFY(sync(rig.auth()->registerUser(QStringLiteral("second"), QStringLiteral("pw-second"))));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.0.9"));
        item(QStringLiteral("userNameField"))->setProperty("text", QStringLiteral("second"));
        item(QStringLiteral("passwordField"))->setProperty("text", QStringLiteral("pw-second"));
        QVERIFY(clickItem(window, QStringLiteral("loginButton")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("homeView")), 10000);
        settle();
        QTRY_VERIFY(rig.auth()->hasUser());
        QCOMPARE(rig.auth()->userName(), QStringLiteral("second"));
        QTRY_VERIFY(rig.network.sent.contains("GET /FocusItem/getmydataV2"));
        QVERIFY(rig.network.waitAnswered());
        QCOMPARE(rig.todos()->todos().size(), 0);

        openCard(0, Screens::UserInfoView);
        QQuickItem *page = item(QStringLiteral("userInfoView"));
        QCOMPARE(textIn(page, QStringLiteral("avatarText")), QStringLiteral("s"));
        QCOMPARE(textIn(findItem(page, QStringLiteral("descriptionCard")), QStringLiteral("value")), QStringLiteral("暂无简介"));
        QVERIFY(clickItem(window, QStringLiteral("profileBack")));
        QTRY_COMPARE(rig.navigator().depth(), 1);
        settle();

        // Nothing of the first account's history either.
        pressCard(3);
        QTRY_COMPARE(rig.navigator().top(), Screens::Browser);
        settle();
        QObject *vm = viewModelOf(QStringLiteral("browser"));
        QVERIFY(vm);
        QTRY_VERIFY(!vm->property("loading").toBool());
        QTRY_VERIFY(item(QStringLiteral("emptyDay")));
        for (const QVariant &cell : vm->property("cells").toList())
            QVERIFY(cell.toMap().value(QStringLiteral("kind")).toInt() != BrowserViewModel::WithTasks);
        QVERIFY(clickItem(window, QStringLiteral("browserBack")));
        QTRY_COMPARE(rig.navigator().depth(), 1);
        settle();
    }

    void newVersionDialogOpensTheDownloadPage() {
        showMenuTab();
        QMetaObject::invokeMethod(item(QStringLiteral("menuView")), "positionViewAtEnd");
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *versionCard = nullptr;
        QTRY_VERIFY((versionCard = item(QStringLiteral("menuCard7"))));
        QCOMPARE(textIn(versionCard, QStringLiteral("cardSubtitle")), QStringLiteral("0.0.9"));
        pressCard(7);
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("updateDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(item(QStringLiteral("updateText"))->property("text").toString(),
                 QStringLiteral("当前版本: 0.0.9\n最新版本: " QUILLMERE_VERSION));
        shot(QStringLiteral("menu_update_dialog"));
        QVERIFY(clickItem(window, QStringLiteral("updateNowButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QUrl page = rig.taskServer.url();
        page.setPath(QStringLiteral("/download"));
        QCOMPARE(rig.openedUrls, QList<QUrl>{page});
        // "稍后再说" only closes.
        pressCard(7);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(clickItem(window, QStringLiteral("laterButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(rig.openedUrls.size(), 1);
        QVERIFY(!item(QStringLiteral("downloadAddress")));
    }

    void withoutABrowserTheDialogShowsTheAddressToCopy() {
        rig.urlsOpen = false;
        const auto restore = qScopeGuard([this] { rig.urlsOpen = true; });
        rig.openedUrls.clear();
        showMenuTab();
        pressCard(7);
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("updateDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(!item(QStringLiteral("downloadAddress")));
        QVERIFY(clickItem(window, QStringLiteral("updateNowButton")));
        QUrl page = rig.taskServer.url();
        page.setPath(QStringLiteral("/download"));
        QCOMPARE(rig.openedUrls, QList<QUrl>{page});
        // The dialog stays, with the address in a field that can be selected and copied.
        QQuickItem *address = nullptr;
        QTRY_VERIFY((address = item(QStringLiteral("downloadAddress"))));
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(item(QStringLiteral("noBrowserText")));
        QCOMPARE(address->property("text").toString(), page.toString());
        QVERIFY(address->property("readOnly").toBool());
        QVERIFY(address->property("selectByMouse").toBool());
        QCOMPARE(address->property("selectedText").toString(), page.toString());
        QGuiApplication::clipboard()->clear();
        QMetaObject::invokeMethod(address, "copy");
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), page.toString());
        shot(QStringLiteral("menu_update_no_browser"));
        QVERIFY(clickItem(window, QStringLiteral("laterButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The next dialog starts without it.
        pressCard(7);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(!item(QStringLiteral("downloadAddress")));
        QVERIFY(!item(QStringLiteral("noBrowserText")));
        QVERIFY(clickItem(window, QStringLiteral("laterButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }
};

QTEST_MAIN(TestMenuUi)
#include "tst_menu_ui.moc"
