// The detail screen in the real window against the real task server: opened from a task row's
// menu, its tree opened a level, and back to the menu it came from.
#include "app_rig.h"
#include "test_env.h"
#include "window_setting.h"

#include <QPalette>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {

Subtask step(const QString &content, bool complete = false, std::optional<QList<Subtask>> nested = std::nullopt) {
    Subtask s;
    s.content = content;
    s.isComplete = complete;
    s.subtasks = std::move(nested);
    return s;
}


} // namespace

class TestTodoDetailUi : public QObject, public WindowDriver {
    Q_OBJECT

    // The screen reads the server's stamps on another zone's clock than the rig's.
    ScopedZone newYork{"America/New_York"};
    ServerAppRig rig;
    qint64 taskId = -1;

    QObject *menu() { return window->findChild<QObject *>(QStringLiteral("todoMenu")); }
    QString textOf(QQuickItem *parent, const QString &name) {
        for (QQuickItem *i : allItems(parent))
            if (i->objectName() == name)
                return i->property("text").toString();
        return {};
    }
    QStringList tileTexts() {
        QStringList out;
        for (int r = 0;; ++r) {
            QQuickItem *tile = item(QStringLiteral("subtaskTile_%1").arg(r));
            if (!tile)
                return out;
            out << textOf(tile, QStringLiteral("subtaskText"));
        }
    }

private slots:
    void initTestCase() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QVERIFY(rig.start(QStringLiteral("detailuser"), /*systemClock=*/true));
        Todo t;
        t.name = QStringLiteral("📝 写季度报告");
        t.content = QStringLiteral("周五下班前交给主管");
        t.status = 0;
        t.index = 0;
        t.level = 1;
        t.color = QStringLiteral("4280391411"); // blue 0xFF2196F3
        t.subtasks = QList<Subtask>{
            step(QStringLiteral("收集数据"), true,
                 QList<Subtask>{step(QStringLiteral("销售表"), true),
                                step(QStringLiteral("客户反馈"), false, QList<Subtask>{step(QStringLiteral("整理邮件"))})}),
            step(QStringLiteral("写初稿"), false, QList<Subtask>{}),
            step(QStringLiteral("请同事审阅")),
        };
        QVERIFY(sync(rig.todos()->createTodo({t})));
        sync(rig.todos()->fetchAllTodos());
        QCOMPARE(rig.todos()->todos().size(), 1);
        taskId = *rig.todos()->todos().at(0)->id;

        openRootWindow(rig);
    }

    void detailsFromTheRowMenuAndBack() {
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("nowRow_%1").arg(taskId)), 5000);
        settle();
        QQuickItem *row = item(QStringLiteral("nowRow_%1").arg(taskId));
        QQuickItem *dots = nullptr;
        for (QQuickItem *i : allItems(row))
            if (i->objectName() == QStringLiteral("menuButton") && i->isVisible())
                dots = i;
        QVERIFY(dots);
        clickItem(window, dots);
        QVERIFY(menu());
        QTRY_VERIFY(menu()->property("opened").toBool());
        QVERIFY(clickItem(window, QStringLiteral("menuDetails")));

        // The detail screen is on top and the menu has stepped aside.
        QTRY_COMPARE(rig.navigator().top(), QStringLiteral("TodoDetailPage"));
        settle();
        QTRY_VERIFY(!menu()->property("visible").toBool());
        QQuickItem *page = item(QStringLiteral("todoDetailPage"));
        QVERIFY(page);
        QCOMPARE(textOf(page, QStringLiteral("detailTitle")), QStringLiteral("📝 写季度报告"));
        QCOMPARE(textOf(page, QStringLiteral("detailNoteText")), QStringLiteral("周五下班前交给主管"));
        QVERIFY(item(QStringLiteral("detailCreated")));
        QVERIFY(!item(QStringLiteral("detailCompleted"))); // not finished
        // The server's stamp, read back on this zone's clock.
        const DateTime created = *rig.todos()->todos().at(0)->createTime;
        QCOMPARE(textOf(page, QStringLiteral("detailCreatedValue")),
                 serverStampToLocal(created).format(QStringLiteral("yyyy-MM-dd HH:mm")));
        QCOMPARE(page->property("viewModel").value<QObject *>()->property("accentColor").value<QColor>(),
                 QColor(0xFF2196F3));
        QVERIFY(item(QStringLiteral("detailSubtasksHeading")));
        QCOMPARE(tileTexts(), (QStringList{"收集数据", "写初稿", "请同事审阅"}));

        // A plain line (an empty nested list) does not open; a group does, a level at a time.
        QVERIFY(clickItem(window, QStringLiteral("subtaskTile_1")));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QCOMPARE(tileTexts().size(), 3);
        QVERIFY(clickItem(window, QStringLiteral("subtaskTile_0")));
        QTRY_COMPARE(tileTexts(), (QStringList{"收集数据", "销售表", "客户反馈", "写初稿", "请同事审阅"}));
        QVERIFY(clickItem(window, QStringLiteral("subtaskTile_2")));
        QTRY_COMPARE(tileTexts(), (QStringList{"收集数据", "销售表", "客户反馈", "整理邮件", "写初稿", "请同事审阅"}));
        // Nested rows are indented 24 pixels a level.
        const qreal x0 = item(QStringLiteral("subtaskTile_0"))->property("leftPadding").toReal();
        QCOMPARE(item(QStringLiteral("subtaskTile_3"))->property("leftPadding").toReal(), x0 + 48);
        shot(QStringLiteral("todo_detail_expanded"));
        QGuiApplication::setPalette(desktopPalette(true));
        shot(QStringLiteral("todo_detail_expanded_dark"));
        QGuiApplication::setPalette(desktopPalette(false));

        // Nothing on the screen changed the task.
        QCOMPARE(rig.todos()->todos().at(0)->subtasks->at(1).isComplete, false);

        // Back: the home screen with the menu showing again over it.
        QVERIFY(clickItem(window, QStringLiteral("detailBack")));
        QTRY_COMPARE(rig.navigator().depth(), 1);
        settle();
        QTRY_VERIFY(menu()->property("opened").toBool());
        QVERIFY(item(QStringLiteral("menuDetails")));
        QCOMPARE(menu()->property("todoId").toLongLong(), taskId);
        QVERIFY(!item(QStringLiteral("todoDetailPage")));
        shot(QStringLiteral("todo_detail_back_to_menu"));
        QMetaObject::invokeMethod(menu(), "close");
        QTRY_VERIFY(!menu()->property("visible").toBool());
    }
};

QTEST_MAIN(TestTodoDetailUi)
#include "tst_todo_detail_ui.moc"
