// The profile in the real window against the real task server: the description's sheet
// cancelled and saved, and logging out from the profile and in as another user.
#include "menu_ui_fixture.h"
#include "browser_view_model.h"
#include "support/screens.h"
#include "window_setting.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Clicks through the profile in a real window and compares what is shown with the stores and the
// requests sent. The import links in the statically built QML module. Both tests share one window
// and server and depend on their order: the first saves a description for the first account, the
// second logs that account out and looks for traces of it under another. Each path ends back at
// navigator depth 1, where the next openCard() starts.
Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

// QObject has to stay the first base class, as moc requires.
class TestProfileUi : public QObject, public MenuUiFixture {
    Q_OBJECT

private slots:
    void initTestCase() { openWithTheHistory(); }

    void cleanupTestCase() {
        // The version is process-wide and the logout test changes it. Restoring it here works even
        // when that test stops at a failed check.
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    }

    void profileSheetCancelAndSave() {
        openCard(0, Screens::UserInfoView);
        QQuickItem *page = item(QStringLiteral("userInfoView"));
        QVERIFY(page);
        QCOMPARE(textIn(page, QStringLiteral("avatarText")), QStringLiteral("张"));
        // The cards share the item name "value", so the card is found first and the text looked up
        // inside it.
        QCOMPARE(textIn(findItem(page, QStringLiteral("nameCard")), QStringLiteral("value")), QStringLiteral("张小明"));
        QCOMPARE(textIn(findItem(page, QStringLiteral("descriptionCard")), QStringLiteral("value")), QStringLiteral("暂无简介"));
        QVERIFY(!textIn(findItem(page, QStringLiteral("dateCard")), QStringLiteral("value")).isEmpty());
        shot(QStringLiteral("profile"));

        // The info button's dialog.
        QVERIFY(clickItem(window, QStringLiteral("descriptionInfo")));
        QObject *infoDialog = window->findChild<QObject *>(QStringLiteral("descriptionInfoDialog"));
        QTRY_VERIFY(infoDialog->property("opened").toBool());
        QMetaObject::invokeMethod(infoDialog, "close");
        // Waits for "visible" to turn false, which comes after the closing transition; a dialog
        // still fading could take the next click.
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
        // Cleared just before the press, so any request found afterwards comes from cancelling.
        rig.network.sent.clear();
        QVERIFY(clickItem(window, QStringLiteral("cancelDescription")));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(rig.network.sent.isEmpty());
        // An invalid QVariant means there is still no description; a stored empty string would be
        // a valid one and fail here.
        QCOMPARE(rig.auth()->userDescription(), QVariant());

        // "保存" shows the text and closes the sheet once the server has it.
        QVERIFY(clickItem(window, QStringLiteral("editLink")));
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The field was left holding the abandoned edit, so reopening must reset it from the
        // stored description.
        QCOMPARE(field->property("text").toString(), QStringLiteral("无个人简介"));
        field->setProperty("text", QStringLiteral("我是一名设计师，平时画界面"));
        QVERIFY(clickItem(window, QStringLiteral("saveDescription")));
        // The card changes only after the server has answered, so it is polled.
        QTRY_COMPARE(textIn(findItem(page, QStringLiteral("descriptionCard")), QStringLiteral("value")),
                     QStringLiteral("我是一名设计师，平时画界面"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        shot(QStringLiteral("profile_saved"));
        QVERIFY(clickItem(window, QStringLiteral("profileBack")));
        // The next test opens its card from the home page, so this one has to end there, with the
        // window at rest.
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
        // The tasks are held in the list and in the cache. Emptying only the list would leave the
        // first account's data on the machine.
        QVERIFY(!rig.cache.contains(QStringLiteral("todo_data")));

        // The second account, on the same machine, through the login screen. Its menu reports
        // another running version, so the check finds one to offer.
        QVERIFY(sync(rig.auth()->registerUser(QStringLiteral("second"), QStringLiteral("pw-second"))));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.0.9"));
        item(QStringLiteral("userNameField"))->setProperty("text", QStringLiteral("second"));
        item(QStringLiteral("passwordField"))->setProperty("text", QStringLiteral("pw-second"));
        QVERIFY(clickItem(window, QStringLiteral("loginButton")));
        // Login waits on the server before the home page opens, hence more than the default five
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("homeView")), 10000);
        settle();
        // The home page can appear before the user record has arrived.
        QTRY_VERIFY(rig.auth()->hasUser());
        QCOMPARE(rig.auth()->userName(), QStringLiteral("second"));
        // The request must be both sent and answered before the tasks are counted; earlier, a
        // count of 0 would only mean that nothing had arrived yet.
        QTRY_VERIFY(rig.network.sent.contains("GET /FocusItem/getmydataV2"));
        QVERIFY(rig.network.waitAnswered());
        QCOMPARE(rig.todos()->todos().size(), 0);

        openCard(0, Screens::UserInfoView);
        QQuickItem *page = item(QStringLiteral("userInfoView"));
        QCOMPARE(textIn(page, QStringLiteral("avatarText")), QStringLiteral("s"));
        // The first account saved a description in the test before, so a leftover would show here
        // in place of the fallback.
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
        // While loading, an empty day proves nothing, so the end of it is awaited first.
        QTRY_VERIFY(!vm->property("loading").toBool());
        QTRY_VERIFY(item(QStringLiteral("emptyDay")));
        // Looks at every cell, not just the selected day, since the first account's tasks may lie
        // on other days.
        for (const QVariant &cell : vm->property("cells").toList())
            QVERIFY(cell.toMap().value(QStringLiteral("kind")).toInt() != BrowserViewModel::WithTasks);
        QVERIFY(clickItem(window, QStringLiteral("browserBack")));
        QTRY_COMPARE(rig.navigator().depth(), 1);
        settle();
    }
};

// The window needs a full GUI application, unlike the other profile tests.
QTEST_MAIN(TestProfileUi)
#include "tst_profile_ui.moc"
