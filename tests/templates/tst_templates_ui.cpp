// The templates screen in real QML under Xvfb, against the real task server.
#include "home_view_model.h"
#include "template_view_model.h"
#include "app_rig.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {
// The window's contents (see AppRig::loadHost).
const char *kHostBody = R"QML(
    TodoTemplateView { objectName: "screen"; anchors.fill: parent }
)QML";
} // namespace

class TestTemplatesUi : public QObject, public WindowDriver {
    Q_OBJECT

    ServerAppRig rig;
    QQmlApplicationEngine *engine = nullptr;
    TemplateViewModel *vm = nullptr;

    TemplateListModel &templates() { return rig.templates()->templates(); }
    QStringList names() {
        QStringList out;
        for (const auto &t : templates().items())
            out << t->name.value_or(QString());
        return out;
    }
    bool sheetGone() {
        QObject *sheet = window->findChild<QObject *>(QStringLiteral("templateSheet"));
        return sheet && !sheet->property("visible").toBool();
    }
    bool sheetOpen() {
        QObject *sheet = window->findChild<QObject *>(QStringLiteral("templateSheet"));
        return sheet && sheet->property("opened").toBool();
    }
    void setField(const QString &name, const QString &text) {
        QQuickItem *field = findItem(window, name);
        QVERIFY(field);
        field->setProperty("text", text);
    }
    QObject *rowMenu() { return window->findChild<QObject *>(QStringLiteral("templateRowMenu")); }
    // A row menu that is still fading out keeps its entries visible (they still act on the row it
    // was opened for) and its modal overlay swallows clicks, so wait for it to be gone first, and
    // then for the new one to be fully open on the asked row.
    void openRowMenu(int row) {
        QVERIFY(rowMenu());
        QTRY_VERIFY(!rowMenu()->property("visible").toBool());
        QVERIFY(clickItem(window, QStringLiteral("templateMenu%1").arg(row)));
        QTRY_VERIFY(rowMenu()->property("opened").toBool());
        QCOMPARE(rowMenu()->property("row").toInt(), row);
        QVERIFY(findItem(window, QStringLiteral("templateEdit")));
    }
    void dragRow(int row, int rowsDown) {
        QQuickItem *handle = findItem(window, QStringLiteral("templateHandle%1").arg(row));
        QVERIFY(handle);
        const QPoint start = centreOf(handle);
        const int rowHeight = 56;
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, start + QPoint(0, rowHeight * rowsDown * step / 10 + (rowsDown > 0 ? 6 : -6)));
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(0, rowHeight * rowsDown + (rowsDown > 0 ? 6 : -6)));
    }
    // Rows are matched by what they show, not by item names (delegates keep their names
    // until they are re-laid out).
    bool ticked(int row) {
        QList<QQuickItem *> all;
        collectItems(window->contentItem(), all);
        for (QQuickItem *item : all)
            if (item->objectName().startsWith(QStringLiteral("templateTick")) && item->isVisible() &&
                item->scale() > 0.99 && item->parentItem()) {
                QQuickItem *rowItem = item->parentItem()->parentItem()->parentItem()->parentItem();
                if (rowItem && rowItem->property("index").toInt() == row)
                    return true;
            }
        return false;
    }

private slots:
    void initTestCase() {
        QVERIFY(rig.start(QStringLiteral("templateuser")));
        engine = rig.engine.get();
        drive(rig.loadHost(QStringLiteral("templates_test_host"), kHostBody));
        QObject *screen = window->findChild<QObject *>(QStringLiteral("screen"));
        QVERIFY(screen);
        vm = screen->property("viewModel").value<TemplateViewModel *>();
        QVERIFY(vm);
    }

    // A role named like the delegate's own index would hide the row's position behind the
    // template's stored index, which a drag does not change until the next reload.
    void rolesLeaveTheDelegateIndexAlone() {
        const QHash<int, QByteArray> roles = vm->templatesModel()->roleNames();
        QVERIFY(roles.values().contains(QByteArrayLiteral("templateId")));
        QVERIFY(!roles.values().contains(QByteArrayLiteral("index")));
        QVERIFY(!roles.values().contains(QByteArrayLiteral("model")));
    }

    void createFromTheSheet() {
        QVERIFY(findItem(window, QStringLiteral("templateEmpty")));
        QVERIFY(clickItem(window, QStringLiteral("templateNew")));
        QTRY_VERIFY(sheetOpen());
        QCOMPARE(findItem(window, QStringLiteral("templateSheetTitle"))->property("text").toString(), QStringLiteral("新建模板"));
        QCOMPARE(vm->sheetColorIndex(), 0); // grey
        QTRY_VERIFY(findItem(window, QStringLiteral("templateName"))->hasActiveFocus());
        setField(QStringLiteral("templateName"), QStringLiteral("晨读"));
        setField(QStringLiteral("templateContent"), QStringLiteral("读二十页"));
        setField(QStringLiteral("templateSubtasks"), QStringLiteral("a\n   \nb"));
        QVERIFY(clickItem(window, QStringLiteral("templateSwatch4"))); // yellow, the template row's own
        QCOMPARE(vm->sheetColorText(), QStringLiteral("4294961979"));
        shot(QStringLiteral("templates_sheet"));
        QVERIFY(clickItem(window, QStringLiteral("templateSave")));
        QTRY_VERIFY(sheetGone());
        QTRY_COMPARE(templates().size(), 1);
        const TodoTemplate &t = *templates().at(0);
        QCOMPARE(t.name, QStringLiteral("晨读"));
        QCOMPARE(t.content, QStringLiteral("读二十页"));
        QCOMPARE(t.subtasks, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(t.color, QStringLiteral("4294961979"));
        QTRY_VERIFY(findItem(window, QStringLiteral("templateRow0")));
        QVERIFY(!findItem(window, QStringLiteral("templateEmpty")));
    }

    void cancelKeepsTheTextsUntilTheNextOpening() {
        QVERIFY(clickItem(window, QStringLiteral("templateNew")));
        QTRY_VERIFY(sheetOpen());
        setField(QStringLiteral("templateName"), QStringLiteral("草稿"));
        QVERIFY(clickItem(window, QStringLiteral("templateCancel")));
        QTRY_VERIFY(sheetGone());
        QCOMPARE(vm->nameText(), QStringLiteral("草稿"));
        QCOMPARE(templates().size(), 1);
    }

    void editThroughTheRowMenu() {
        openRowMenu(0);
        QVERIFY(clickItem(window, QStringLiteral("templateEdit")));
        QTRY_VERIFY(sheetOpen());
        QCOMPARE(findItem(window, QStringLiteral("templateSheetTitle"))->property("text").toString(), QStringLiteral("编辑模板"));
        QCOMPARE(vm->nameText(), QStringLiteral("晨读")); // replaced the cancelled draft
        QCOMPARE(vm->subtasksText(), QStringLiteral("a\nb"));
        QCOMPARE(vm->sheetColorIndex(), 4);
        setField(QStringLiteral("templateName"), QStringLiteral("晨读 30 分钟"));
        QVERIFY(clickItem(window, QStringLiteral("templateSave")));
        QTRY_COMPARE(names(), QStringList{QStringLiteral("晨读 30 分钟")});
        QCOMPARE(templates().size(), 1);
        QTRY_VERIFY(sheetGone());
    }

    void addTaskReorderAndDeleteKeepMarksWithTheirTemplates() {
        // Two more templates; one without a colour.
        TodoTemplate b;
        b.name = QStringLiteral("跑步");
        b.color = QStringLiteral("4294198070");
        TodoTemplate c;
        c.name = QStringLiteral("喝水");
        sync(rig.templates()->addTemplate(b));
        sync(rig.templates()->addTemplate(c));
        QCOMPARE(names(), (QStringList{QStringLiteral("晨读 30 分钟"), QStringLiteral("跑步"), QStringLiteral("喝水")}));
        QTRY_VERIFY(findItem(window, QStringLiteral("templateRow2")));

        // "+" on the first row: a task with its steps open; the row is ticked, a second press does nothing.
        QVERIFY(clickItem(window, QStringLiteral("templateAdd0")));
        QTRY_COMPARE(rig.todos()->todos().size(), 1);
        const Todo &task = *rig.todos()->todos().at(0);
        QCOMPARE(task.name, QStringLiteral("晨读 30 分钟"));
        QCOMPARE(task.content, QStringLiteral("读二十页"));
        QCOMPARE(task.color, QStringLiteral("4294961979"));
        QVERIFY(task.subtasks);
        QCOMPARE(task.subtasks->size(), 2);
        QCOMPARE(task.subtasks->at(0).content, QStringLiteral("a"));
        QCOMPARE(task.subtasks->at(1).content, QStringLiteral("b"));
        QVERIFY(!task.subtasks->at(0).isComplete && !task.subtasks->at(1).isComplete);
        QTRY_VERIFY(ticked(0));
        QVERIFY(!ticked(1) && !ticked(2));
        QVERIFY(clickItem(window, QStringLiteral("templateAdd0")));
        QTest::qWait(300); // room for a second task, were the press to add one
        QCOMPARE(rig.todos()->todos().size(), 1);
        shot(QStringLiteral("templates_screen"));

        // As the server keeps it, the task is an ordinary open one: "now", level 1, on top.
        sync(rig.todos()->fetchAllTodos());
        QCOMPARE(rig.todos()->todos().size(), 1);
        const Todo &stored = *rig.todos()->todos().at(0);
        QCOMPARE(stored.status, std::optional<qint64>(0));
        QCOMPARE(stored.level, std::optional<qint64>(1));
        QCOMPARE(stored.index, std::optional<qint64>(1));
        QVERIFY(stored.createTime);
        HomeViewModel home(rig.app->screens());
        QCOMPARE(home.now().size(), 1);
        QCOMPARE(home.now().at(0)->name, QStringLiteral("晨读 30 分钟"));

        // Drag the first row below the third (drop position 3): it goes last, its tick with it.
        const qint64 first = *templates().at(0)->id;
        dragRow(0, 3);
        QTRY_COMPARE(names(), (QStringList{QStringLiteral("跑步"), QStringLiteral("喝水"), QStringLiteral("晨读 30 分钟")}));
        QTRY_VERIFY(ticked(2));
        QVERIFY(!ticked(0) && !ticked(1));
        // The server keeps the new order.
        QVERIFY(rig.network.waitAnswered());
        sync(rig.templates()->loadTemplates());
        QCOMPARE(names(), (QStringList{QStringLiteral("跑步"), QStringLiteral("喝水"), QStringLiteral("晨读 30 分钟")}));
        QCOMPARE(*templates().at(2)->id, first);
        QTRY_VERIFY(ticked(2));

        // Drag the last row up to the top.
        dragRow(2, -2);
        QTRY_COMPARE(names(), (QStringList{QStringLiteral("晨读 30 分钟"), QStringLiteral("跑步"), QStringLiteral("喝水")}));
        QTRY_VERIFY(ticked(0));

        // Delete the ticked template: the row that takes its place keeps its own "+".
        openRowMenu(0);
        QVERIFY(clickItem(window, QStringLiteral("templateDelete")));
        QTRY_COMPARE(names(), (QStringList{QStringLiteral("跑步"), QStringLiteral("喝水")}));
        QTRY_VERIFY(!ticked(0));
        QVERIFY(vm->marks().isEmpty());

        // A template without a colour opens on grey and is saved as grey.
        openRowMenu(1);
        QVERIFY(clickItem(window, QStringLiteral("templateEdit")));
        QTRY_VERIFY(sheetOpen());
        QCOMPARE(vm->sheetColorIndex(), 0);
        QVERIFY(clickItem(window, QStringLiteral("templateSave")));
        QTRY_COMPARE(templates().at(1)->color, QStringLiteral("4288585374"));
    }

    void cleanupTestCase() { rig.engine.reset(); }
};

QTEST_MAIN(TestTemplatesUi)
#include "tst_templates_ui.moc"
