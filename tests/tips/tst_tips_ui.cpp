// The tips editor and the tip card in the real window against the real task server, driven with
// mouse and keyboard.
#include "support/screens.h"
#include "tab_ui_fixture.h"
#include "window_setting.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

class TestTipsUi : public QObject, public TabUiFixture {
    Q_OBJECT

    // The sheet has slid in when its save button is wholly inside the window and it has come
    // to rest.
    void waitForSheet() {
        QTRY_VERIFY(item(QStringLiteral("tipSave")));
        QQuickItem *save = item(QStringLiteral("tipSave"));
        QTRY_VERIFY(save->mapToScene(QPointF(0, save->height())).y() <= window->height() - 20);
        waitStill();
    }

private slots:
    void initTestCase() { openWithTheDaysTasks(); }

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
};

QTEST_MAIN(TestTipsUi)
#include "tst_tips_ui.moc"
