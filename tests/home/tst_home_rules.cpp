// The rules behind the home screen's task page without pixels: its sections, reordering, the
// row actions' edits, and what a refused write leaves behind.
#include "home_view_model.h"
#include "screen_fixture.h"
#include "screen_rules_fixture.h"
#include "sync.h"
#include "template_view_model.h"
#include "todo_row_actions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Builds a saved task whose name follows from its id, so task(9, 1) is called "t9", which a later
// check relies on. Status 0 puts it among the current tasks and 1 among the later ones; a higher
// index is shown nearer the top.
std::shared_ptr<Todo> task(qint64 id, qint64 index, qint64 status = 0) {
    auto t = std::make_shared<Todo>();
    t->id = id;
    t->name = QStringLiteral("t%1").arg(id);
    t->index = index;
    t->status = status;
    return t;
}

} // namespace

// The members fx (stores, notices, undo) and server (the scripted task server) come from the
// fixture base. The tests drive the view models directly and then look at two things: the rows in
// the models, and the requests the server recorded.
class TestHomeRules : public QObject, ScreenRulesFixture {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a test can
    // count requests and notices from zero.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void sectionsAndReorder() {
        HomeViewModel home(screenServices(*fx));
        QList<std::shared_ptr<Todo>> items;
        for (qint64 i = 1; i <= 5; ++i)
            items.append(task(i, i * 10)); // shown highest index first: 5,4,3,2,1
        // Status 1 alone decides this one's section. The two completed tasks below keep status 0,
        // so it is their completeTime that takes them out of the current list.
        auto later = task(6, 0, 1);
        auto done = task(7, 0);
        done->completeTime = DateTime::local(2026, 12, 14, 9, 30);
        auto doneLater = task(8, 0);
        doneLater->completeTime = DateTime::local(2026, 12, 14, 11, 0);
        // A task without an id has not been stored yet. Its index of 99 would put it first, yet
        // the checks below expect five current rows with task 5 on top, so it has to be left out.
        auto unsaved = task(0, 99);
        unsaved->id.reset();
        items << later << done << doneLater << unsaved;
        fx->todos->todos().replaceAll(items);
        QCOMPARE(home.now().size(), 5);
        QCOMPARE(*home.now().at(0)->id, 5);
        QCOMPARE(home.later().size(), 1);
        QCOMPARE(*home.completed().at(0)->id, 8); // newest first

        // The bottom row dragged to the top: indices 4..0 from the top, the moved task first.
        home.handleReorder(4, 0);
        // The request is sent asynchronously, so the test waits for it before reading the body.
        // The body is one object that maps each task id to its new index.
        QTRY_COMPARE(server->requests().size(), 1);
        const QJsonObject sent = QJsonDocument::fromJson(server->requests().first().body).object();
        // The order 5,4,3,2,1 becomes 1,5,4,3,2, numbered downwards from 4: task 1 gets 4, task 5
        // gets 3, and task 2, now at the bottom, gets 0. All five rows are sent, not just the one
        // that moved.
        QCOMPARE(sent.value(QStringLiteral("1")).toInteger(), 4);
        QCOMPARE(sent.value(QStringLiteral("5")).toInteger(), 3);
        QCOMPARE(sent.value(QStringLiteral("2")).toInteger(), 0);
        QCOMPARE(sent.size(), 5);
        QCOMPARE(*home.now().at(0)->id, 1);

        // One place down: old 0, reported new 2, ends second.
        home.handleReorder(0, 2);
        // For a downward move, handleReorder takes the new position as counted before the row is
        // lifted out, so 2 means row 2 - 1 = 1. The order is now 5,1,4,3,2. An upward move, as
        // above, needs no such correction.
        QCOMPARE(*home.now().at(1)->id, 1);

        // A left swipe moves the task at once, before the server answers.
        home.postpone(5);
        // A plain compare, not a waiting one: the section must already have changed when postpone
        // returns. Tasks 6 and 5 are now later; restoring 6 leaves only 5.
        QCOMPARE(home.later().size(), 2);
        home.restoreToday(6);
        QCOMPARE(home.later().size(), 1);
    }

    void dragsThatGoNowhereChangeAndSendNothing_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // Both lists have three rows, numbered 0 to 2, so 3 is the first position past the end and
        // -1 the last one before the start. Four drags on two lists give eight data rows.
        for (const char *list : {"tasks", "templates"}) {
            QTest::addRow("%s: dropped in place", list) << list << 1 << 1;
            QTest::addRow("%s: from past the end", list) << list << 3 << 0;
            QTest::addRow("%s: to past the end", list) << list << 0 << 3;
            QTest::addRow("%s: from before the start", list) << list << -1 << 0;
        }
    }

    void dragsThatGoNowhereChangeAndSendNothing() {
        // Three rows whose stored indices are spaced out, so that a renumbering shows at once.
        QFETCH(QString, list);
        QFETCH(int, from);
        QFETCH(int, to);
        HomeViewModel home(screenServices(*fx));
        TemplateViewModel templates;
        templates.setStores(fx->todos, fx->templates);
        QList<std::shared_ptr<TodoTemplate>> rows;
        // The templates carry no index here; their place in the list is their order, so the check
        // below compares ids by row.
        for (qint64 i = 1; i <= 3; ++i) {
            auto t = std::make_shared<TodoTemplate>();
            t->id = i;
            rows << t;
        }
        fx->templates->templates().replaceAll(rows);
        // The indices are 40 - 10 * id, that is 30, 20 and 10. A renumbering would turn them into
        // 2, 1 and 0 and fail the loop below.
        fx->todos->todos().replaceAll({task(1, 30), task(2, 20), task(3, 10)});
        const bool tasks = list == u"tasks";
        // Here the second argument is the row where the item ends up, unlike the one handleReorder
        // takes: drag(0, 2) on three rows puts the first one last.
        const auto drag = [&](int oldRow, int newRow) {
            if (tasks)
                home.moveNowTask(oldRow, newRow);
            else
                templates.moveTemplate(oldRow, newRow);
        };

        drag(from, to);
        for (const auto &t : fx->todos->todos().items())
            QCOMPARE(*t->index, 40 - *t->id * 10);
        for (qint64 row = 0; row < 3; ++row)
            QCOMPARE(*fx->templates->templates().at(row)->id, row + 1);

        // The first row dragged to the last place is the first thing the server hears of.
        drag(0, 2);
        // This also proves that the idle drag sent nothing. Had it sent a request, that one would
        // come first and its body would not match the order checked below.
        QTRY_COMPARE(server->requests().size(), 1);
        const QJsonDocument sent = QJsonDocument::fromJson(server->requests().first().body);
        // The new order is 2,3,1 in both lists. Tasks go out as an object of id to index, giving
        // task 2 the index 2 and task 1 the index 0; templates go out as an array of ids in their
        // new order.
        if (tasks) {
            QCOMPARE(sent.object().value(QStringLiteral("1")).toInteger(), 0);
            QCOMPARE(sent.object().value(QStringLiteral("2")).toInteger(), 2);
        } else {
            QCOMPARE(sent.array(), (QJsonArray{2, 3, 1}));
        }
    }

    void rowRoleCarriesWhatATaskRowShows() {
        // A task row takes one object, the `row` role: the same values as the separate roles.
        HomeViewModel home(screenServices(*fx));
        auto plain = task(1, 1);
        auto dressed = task(2, 2);
        dressed->name = QStringLiteral("📚读书");
        dressed->content = QStringLiteral("二十页");
        dressed->color = QStringLiteral("4294198070");
        auto later = task(3, 0, 1);
        fx->todos->todos().replaceAll({plain, dressed, later});
        const QStringList fields = {"todoId", "name", "emoji", "title", "content",
                                    "status", "isCompleted", "colorText", "taskColor"};
        // Looks a role number up by its name, the reverse of roleNames(); -1 means that the model
        // has no such role.
        const auto roleOf = [](const QAbstractItemModel *model, const QByteArray &name) {
            return model->roleNames().key(name, -1);
        };
        for (const QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(home.nowModel()),
                                                static_cast<QAbstractItemModel *>(home.laterModel())}) {
            QVERIFY(roleOf(model, "row") >= 0);
            for (int i = 0; i < model->rowCount(); ++i) {
                const QModelIndex at = model->index(i, 0);
                const QVariantMap row = at.data(roleOf(model, "row")).toMap();
                // The equal size together with the contains check below means the row object has
                // exactly these fields. A field added to the row must be added to this list too.
                QCOMPARE(row.size(), fields.size());
                for (const QString &field : fields) {
                    QVERIFY2(row.contains(field), qPrintable(field));
                    QCOMPARE(row.value(field), at.data(roleOf(model, field.toLatin1())));
                }
            }
        }
        // The dressed task has index 2 against 1 for the plain one, so it is row 0.
        const QVariantMap dressedRow = home.nowModel()->index(0, 0).data(roleOf(home.nowModel(), "row")).toMap();
        QCOMPARE(dressedRow.value("todoId").toLongLong(), 2);
        QCOMPARE(dressedRow.value("emoji").toString(), QStringLiteral("📚"));
        QCOMPARE(dressedRow.value("title").toString(), QStringLiteral("读书"));
        // The colour is stored as the decimal text of a 32-bit ARGB value. It does not fit a
        // signed int, hence the unsigned literal.
        QCOMPARE(dressedRow.value("taskColor").value<QColor>(), QColor::fromRgba(4294198070u));
        QCOMPARE(home.laterModel()->index(0, 0).data(roleOf(home.laterModel(), "row")).toMap().value("status").toLongLong(), 1);

        // A renamed task: its row object follows.
        auto renamed = std::make_shared<Todo>(*dressed);
        renamed->name = QStringLiteral("写周报");
        fx->todos->todos().replaceAll({plain, renamed, later});
        const QVariantMap after = home.nowModel()->index(0, 0).data(roleOf(home.nowModel(), "row")).toMap();
        QCOMPARE(after.value("title").toString(), QStringLiteral("写周报"));
        QCOMPARE(after.value("emoji").toString(), QString());
    }

    void sectionChangesKeepTheRowsOfTheView() {
        // A swipe, a drag and a fetch that brings the same tasks anew change rows, never reset
        // the list (a reset throws the view back to its top).
        HomeViewModel home(screenServices(*fx));
        QList<std::shared_ptr<Todo>> items;
        for (qint64 i = 1; i <= 30; ++i)
            items.append(task(i, i));
        fx->todos->todos().replaceAll(items);
        QSignalSpy resets(home.nowModel(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(home.nowModel(), &QAbstractItemModel::rowsRemoved);
        // Takes task 3 out of the current rows, the one removal counted below. That leaves 29
        // rows, where row 25 is task 5; the drag to row 2 must not show up as a removal.
        home.postpone(3);
        home.handleReorder(25, 2);
        QList<std::shared_ptr<Todo>> fetched;
        // Deep copies: the same ids and values in new objects, as a fetch would bring them.
        for (const auto &t : fx->todos->todos().items())
            fetched.append(std::make_shared<Todo>(*t));
        fx->todos->todos().replaceAll(fetched);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(home.now().size(), 29);
        // Compares addresses, since the values are equal either way. Task 30 has the highest
        // index, so it is the top row, and it is the last of the fetched list at position 29.
        QCOMPARE(home.now().at(0).get(), fetched.at(29).get()); // the fetched records are shown
    }

    void everyEditKeepsTheFieldsItDoesNotChange_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("menu: move to later") << "moveToLater";
        QTest::newRow("later row: back to now") << "backToNow";
        QTest::newRow("swipe: postpone") << "postpone";
        QTest::newRow("edit sheet") << "edit";
    }

    void everyEditKeepsTheFieldsItDoesNotChange() {
        // The server stores the whole task it is sent: a field left out is erased there.
        QFETCH(QString, action);
        // Moving back to now only means something for a task that is later, so that case starts
        // with status 1. The fields filled in below are there to be missed if an edit drops them.
        auto original = task(9, 4, action == u"backToNow" ? 1 : 0);
        original->content = QStringLiteral("内容");
        original->level = 3;
        Subtask step;
        step.content = QStringLiteral("第一步");
        original->subtasks = QList<Subtask>{step};
        original->createTime = DateTime::local(2026, 12, 13, 8, 0);
        original->startTime = DateTime::local(2026, 12, 14, 9, 15);
        original->owner = 1;
        original->color = QStringLiteral("4294198070");
        // The store gets a copy, so an action that edits the stored object in place cannot change
        // the original from which the expected task is made.
        fx->todos->todos().replaceAll({std::make_shared<Todo>(*original)});
        TodoRowActions actions(screenServices(*fx));
        HomeViewModel home(screenServices(*fx));

        Todo expected = *original;
        if (action == u"moveToLater") {
            actions.moveToLater(9);
            expected.status = 1;
        } else if (action == u"backToNow") {
            actions.backToNow(9);
            expected.status = 0;
        } else if (action == u"postpone") {
            home.postpone(9);
            expected.status = 1;
        } else {
            actions.saveEdit(9, QStringLiteral("新名字"), QStringLiteral("新内容"), QStringLiteral("4283215696"));
            expected.name = QStringLiteral("新名字");
            expected.content = QStringLiteral("新内容");
            expected.color = QStringLiteral("4283215696");
        }
        QTRY_COMPARE(server->requests().size(), 1);
        QCOMPARE(server->requests().first().target, QByteArray("/FocusItem/9"));
        // Both sides are parsed first, so key order and spacing do not matter, while a missing,
        // extra or changed field fails.
        QCOMPARE(QJsonDocument::fromJson(server->requests().first().body).object(),
                 QJsonDocument::fromJson(expected.toJson()).object());
    }

    void refusedWritesPutTheRowsBackAndSaySo_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("swipe to later") << "postpone";
        QTest::newRow("back to now") << "restore";
        QTest::newRow("reorder") << "reorder";
        QTest::newRow("delete") << "delete";
        QTest::newRow("menu: move to later") << "moveToLater";
    }

    void refusedWritesPutTheRowsBackAndSaySo() {
        QFETCH(QString, action);
        // Every request is refused, so whichever action the data row picks, its write fails.
        server->setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Response refused;
            refused.status = 500;
            refused.body = R"({"error":"down"})";
            return refused;
        });
        HomeViewModel home(screenServices(*fx));
        TodoRowActions actions(screenServices(*fx));
        fx->todos->todos().replaceAll({task(1, 3), task(2, 2), task(3, 1), task(4, 0, 1)});
        const auto ids = [](const TodoSectionModel &section) {
            QList<qint64> out;
            for (const auto &t : section.items())
                out << *t->id;
            return out;
        };
        // Taken before the action: 1,2,3 for now and 4 for later. The same lists must be back
        // after the refusal, in the same order.
        const QList<qint64> now = ids(home.now());
        const QList<qint64> later = ids(home.later());
        if (action == u"postpone")
            home.postpone(2);
        else if (action == u"restore")
            home.restoreToday(4);
        else if (action == u"reorder")
            home.handleReorder(2, 0);
        else if (action == u"delete") {
            // The row leaves at once and "撤销" is offered; the refused delete is sent when the
            // offer ends.
            actions.deleteTodo(2);
            QCOMPARE(fx->notices.title(), UndoCenter::kDeletedTitle);
            QVERIFY(!ids(home.now()).contains(2));
            QVERIFY(server->requests().isEmpty());
            // Drops the "deleted" notice from the history, so that the count of one below covers
            // only the failure notice, as it does for the other actions.
            fx->notices.clearHistory();
            sync(fx->undo.commitPending());
        } else
            actions.moveToLater(2);
        QTRY_COMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.title(), TodoController::kNetworkTitle);
        QCOMPARE(fx->notices.text(), TodoController::kNetworkText);
        // Waits, because the rows change at once and go back only after the refusal has arrived.
        QTRY_COMPARE(ids(home.now()), now);
        QCOMPARE(ids(home.later()), later);
        QCOMPARE(fx->todos->todos().size(), 4);
    }

    void refusedEditsAndTemplatesKeepWhatWasTyped() {
        server->setHandler([](const ScriptedServer::Request &) {
            ScriptedServer::Response refused;
            refused.status = 500;
            return refused;
        });
        auto original = task(9, 1);
        fx->todos->todos().replaceAll({original});
        TodoRowActions actions(screenServices(*fx));
        // The edit sheet hears "not saved" and stays open; the task keeps its old name.
        QVERIFY(!sync(actions.saveEditTask(9, QStringLiteral("新名字"), QString(), QStringLiteral("4283215696"))));
        // The store holds this very object, so a new name written into it before the server agreed
        // would be seen here.
        QCOMPARE(original->name, QStringLiteral("t9"));
        QCOMPARE(fx->notices.text(), TodoController::kNetworkText);

        // "保存为模板" says "成功" only for a stored template.
        fx->notices.clearHistory();
        actions.saveAsTemplate(9);
        QTRY_COMPARE(fx->notices.history().size(), 1);
        QCOMPARE(fx->notices.title(), TodoController::kNetworkTitle);
        QTest::qWait(100); // room for a second notice, were one on its way
        QCOMPARE(fx->notices.history().size(), 1);

        // A refused template sheet opens again with its texts.
        TemplateViewModel templates;
        templates.setStores(fx->todos, fx->templates);
        templates.prepareSheet(-1);
        templates.setNameText(QStringLiteral("晨读"));
        // The spy has to be connected before saveSheet, or it could miss the signal.
        QSignalSpy refused(&templates, &TemplateViewModel::sheetRefused);
        templates.saveSheet();
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(templates.nameText(), QStringLiteral("晨读"));
    }

    void nothingStaysFocusedOnAGoneTask() {
        auto focused = task(5, 1);
        fx->todos->todos().replaceAll({focused});
        fx->todos->setFocusTodoLocally(focused);
        // A response with nothing filled in. The focused task must be let go of as both id and
        // object: the id becomes -1, the value for no focus, and the pointer null.
        MyDataResponse withoutUser;
        fx->todos->_updateUIWithData(withoutUser);
        QCOMPARE(fx->todos->focusTodoId(), -1);
        QVERIFY(!fx->todos->focusTodo());
    }
};

QTEST_MAIN(TestHomeRules)
#include "tst_home_rules.moc"
