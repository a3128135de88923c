// The menu in the real window against the real task server: the cards that open the templates
// and the reward pool and come back, and the update check, up to date and with a newer version
// published.
#include "menu_ui_fixture.h"
#include "menu_view_model.h"
#include "support/screens.h"
#include "window_setting.h"

#include <QClipboard>
#include <QScopeGuard>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// Presses the menu's cards in a live window and checks the screens, the notices, the update dialog
// and the addresses handed to the browser. The tests share one rig and one window, and Qt Test
// runs them in the order they are declared. That order matters: the up-to-date check needs the
// real version, newVersionDialogOpensTheDownloadPage then switches the application to 0.0.9, and
// withoutABrowserTheDialogShowsTheAddressToCopy relies on that older version still being set.
// cleanupTestCase puts the real version back.
Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

// QObject has to stay the first base, because moc requires it of a class with several.
class TestMenuUi : public QObject, public MenuUiFixture {
    Q_OBJECT

    // The application reports another running version; the home screen, menu included, is
    // built anew so that the menu's check finds the server's version newer.
    void runAnotherVersion() {
        // The version belongs to the whole process and is set before the screens are replaced, so
        // the new home screen is built with 0.0.9 already in place.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.0.9"));
        QVERIFY(rig.navigator().replaceAll(Screens::HomeView));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("homeView")), 10000);
        settle();
    }

private slots:
    void initTestCase() { openWithTheHistory(); }

    void cleanupTestCase() {
        QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    }

    void menuShowsTheVersionAndChecksIt() {
        showMenuTab();
        QQuickItem *versionCard = nullptr;
        shot(QStringLiteral("menu"));
        // Qt Quick's item views create delegates only around the visible part, so the last card
        // may not exist until the view is scrolled to its end and laid out.
        QMetaObject::invokeMethod(item(QStringLiteral("menuView")), "positionViewAtEnd");
        QVERIFY(QQuickTest::qWaitForPolish(window));
        // The macro repeats the lookup until it yields an item, and the assignment inside it keeps
        // that item for the next check.
        QTRY_VERIFY((versionCard = item(QStringLiteral("menuCard7"))));
        QCOMPARE(textIn(versionCard, QStringLiteral("cardSubtitle")), QStringLiteral(QUILLMERE_VERSION));
        // The installation names no update host: the task server publishes its own version.
        rig.notices().clearHistory();
        pressCard(7);
        // The answer comes from the server, so it has to be awaited. With the history emptied
        // beforehand, the single entry can only come from this check.
        QTRY_COMPARE(rig.notices().history().size(), 1);
        QCOMPARE(rig.notices().history().at(0).title, QStringLiteral("检查更新"));
        QCOMPARE(rig.notices().history().at(0).text, QStringLiteral("已是最新版本"));
        QVERIFY(rig.notices().history().at(0).style.atBottom);
        shot(QStringLiteral("menu_up_to_date"));
        rig.notices().dismiss();
    }

    // Each row gives a card's number, the screen it must open and the object name of the button
    // that leads back.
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
        // A depth of 1 means that the opened screen was taken off the stack, not covered by
        // another home screen.
        QTRY_COMPARE(rig.navigator().depth(), 1);
        settle();
        QVERIFY(item(QStringLiteral("menuView")));
    }

    void newVersionDialogOpensTheDownloadPage() {
        runAnotherVersion();
        showMenuTab();
        QMetaObject::invokeMethod(item(QStringLiteral("menuView")), "positionViewAtEnd");
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *versionCard = nullptr;
        QTRY_VERIFY((versionCard = item(QStringLiteral("menuCard7"))));
        QCOMPARE(textIn(versionCard, QStringLiteral("cardSubtitle")), QStringLiteral("0.0.9"));
        pressCard(7);
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("updateDialog"));
        QVERIFY(dialog);
        // A popup counts as opened only when its enter transition is over, so the click that
        // follows does not land on a moving button. On the way out, visible turns false only after
        // the exit transition.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(item(QStringLiteral("updateText"))->property("text").toString(),
                 QStringLiteral("当前版本: 0.0.9\n最新版本: " QUILLMERE_VERSION));
        shot(QStringLiteral("menu_update_dialog"));
        QVERIFY(clickItem(window, QStringLiteral("updateNowButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The expected page is the server's own address with the path set to /download, so it
        // holds for whatever port the server got.
        QUrl page = rig.taskServer.url();
        page.setPath(QStringLiteral("/download"));
        QCOMPARE(rig.openedUrls, QList<QUrl>{page});
        // "稍后再说" only closes.
        pressCard(7);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(clickItem(window, QStringLiteral("laterButton")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The one address is still that of the earlier press on updateNowButton; laterButton added
        // none.
        QCOMPARE(rig.openedUrls.size(), 1);
        QVERIFY(!item(QStringLiteral("downloadAddress")));
    }

    void withoutABrowserTheDialogShowsTheAddressToCopy() {
        rig.urlsOpen = false;
        // A failing check returns from the test at once, so the guard is what puts the flag back
        // on that path too.
        const auto restore = qScopeGuard([this] { rig.urlsOpen = true; });
        // The previous test left its address in the list, and the comparison below expects exactly
        // one.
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
        // The attempt is recorded even though opening is set to fail, which shows that the browser
        // was tried before the address was offered.
        QCOMPARE(rig.openedUrls, QList<QUrl>{page});
        // The dialog stays, with the address in a field that can be selected and copied.
        QQuickItem *address = nullptr;
        QTRY_VERIFY((address = item(QStringLiteral("downloadAddress"))));
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(item(QStringLiteral("noBrowserText")));
        QCOMPARE(address->property("text").toString(), page.toString());
        QVERIFY(address->property("readOnly").toBool());
        QVERIFY(address->property("selectByMouse").toBool());
        // The whole address is already selected when the field appears, so copy, which takes only
        // the selection, needs no selecting first.
        QCOMPARE(address->property("selectedText").toString(), page.toString());
        // Emptied first, so that text left from before cannot satisfy the comparison.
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
