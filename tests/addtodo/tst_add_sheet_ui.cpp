// The add-task sheet in real QML under Xvfb, against the real task server and a scripted
// chat-completion server.
#include "add_todo.h"
#include "add_todo_model.h"
#include "app_rig.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {
// The window's contents (see AppRig::loadHost).
const char *kHostBody = R"QML(
    Label { anchors.centerIn: parent; text: "主页 📚"; font.pixelSize: 24 }
    AddTodoSheet { id: sheet; objectName: "sheet" }
)QML";
} // namespace

class TestAddSheetUi : public QObject, public WindowDriver {
    Q_OBJECT

    ServerAppRig rig;
    QQmlApplicationEngine *engine = nullptr;
    QObject *sheet = nullptr;
    AddTodoModel *vm = nullptr;

    void typeText(const char *text) {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window, *c);
    }

    void openSheet() {
        QMetaObject::invokeMethod(sheet, "open");
        QTRY_VERIFY(sheet->property("opened").toBool());
    }

private slots:
    void initTestCase() {
        QVERIFY(rig.start(QStringLiteral("sheetuser")));
        engine = rig.engine.get();
        drive(rig.loadHost(QStringLiteral("add_sheet_test_host"), kHostBody));
        sheet = window->findChild<QObject *>(QStringLiteral("sheet"));
        QVERIFY(sheet);
        vm = sheet->property("viewModel").value<AddTodoModel *>();
        QVERIFY(vm);
    }

    void typeAddAndSeeTheVeil() {
        openSheet();
        QCOMPARE(vm->selectedIndex(), 1); // red
        QCOMPARE(vm->colorText(), QStringLiteral("4294198070"));
        QQuickItem *text = findItem(window, QStringLiteral("addTodoText"));
        QVERIFY(text);
        QTRY_VERIFY(text->hasActiveFocus()); // focused on opening
        typeText("read");
        QTest::keyClick(window, Qt::Key_Return); // a line break, not a submit
        typeText("run");
        QCOMPARE(vm->text(), QStringLiteral("read\nrun"));
        QVERIFY(clickItem(window, QStringLiteral("addTodoSwatch2"))); // blue
        QCOMPARE(vm->selectedIndex(), 2);
        shot(QStringLiteral("add_todo_sheet")); // once the swatch has grown

        ScriptedServer::Response slow;
        slow.body = AppRig::wholeAnswer(QStringLiteral("📚\n🏃"));
        slow.headDelayMs = 1200; // keeps the veil up for the screenshot
        rig.aiServer.enqueue(slow);
        QVERIFY(clickItem(window, QStringLiteral("addTodoConfirm")));
        QTRY_VERIFY(vm->busy());
        QObject *veil = window->findChild<QObject *>(QStringLiteral("addTodoVeil"));
        QVERIFY(veil);
        QTRY_VERIFY(veil->property("opened").toBool());
        shotAsIs(QStringLiteral("add_todo_veil")); // its busy circle never rests
        // A tap on the veil does not close it, and a second add meanwhile does nothing.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(250, 100));
        QVERIFY(vm->busy());

        QTRY_VERIFY_WITH_TIMEOUT(!sheet->property("visible").toBool(), 10000);
        QVERIFY(!vm->busy());
        QTRY_COMPARE(rig.todos()->todos().size(), 2);
        QCOMPARE(rig.todos()->todos().at(0)->name, QStringLiteral("📚 read"));
        QCOMPARE(rig.todos()->todos().at(1)->name, QStringLiteral("🏃 run"));
        QCOMPARE(rig.todos()->todos().at(1)->color, QStringLiteral("4280391411")); // blue
        QCOMPARE(rig.aiServer.requests().size(), 1);
    }

    void emptyTextClosesOnlyTheVeilAndColourIsNotRemembered() {
        rig.aiServer.clearRequests();
        openSheet();
        QCOMPARE(vm->selectedIndex(), 1); // red again in a fresh sheet
        QCOMPARE(vm->text(), QString());
        QVERIFY(clickItem(window, QStringLiteral("addTodoConfirm")));
        QTRY_VERIFY(!vm->busy());
        QTest::qWait(300); // room for the sheet to close, were it to
        QVERIFY(sheet->property("opened").toBool());
        QVERIFY(rig.aiServer.requests().isEmpty());
        QVERIFY(clickItem(window, QStringLiteral("addTodoClose")));
        QTRY_VERIFY(!sheet->property("visible").toBool());
    }

    void keptTextIsOfferedAtTheNextOpening() {
        add_todo::keepUnsavedText(QStringLiteral("没保存的任务\n第二个"));
        openSheet();
        QCOMPARE(vm->text(), QStringLiteral("没保存的任务\n第二个"));
        QCOMPARE(findItem(window, QStringLiteral("addTodoText"))->property("text").toString(), vm->text());
        QVERIFY(clickItem(window, QStringLiteral("addTodoClose")));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        openSheet(); // offered once: the cross dropped it
        QCOMPARE(vm->text(), QString());
        QVERIFY(clickItem(window, QStringLiteral("addTodoClose")));
        QTRY_VERIFY(!sheet->property("visible").toBool());
    }

    void fromTemplateClosesAndOpensTheTemplatesScreen() {
        openSheet();
        const int depth = rig.navigator().depth();
        QVERIFY(clickItem(window, QStringLiteral("addTodoFromTemplate")));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(rig.navigator().depth(), depth + 1);
        QCOMPARE(rig.navigator().top(), QStringLiteral("TodoTemplateView"));
    }

    void cleanupTestCase() { rig.engine.reset(); }
};

QTEST_MAIN(TestAddSheetUi)
#include "tst_add_sheet_ui.moc"
