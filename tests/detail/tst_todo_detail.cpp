// The detail screen's rules without pixels: its texts, its dates on the user's clock, its accent
// colour and the rows of its tree of steps.
#include "todo_detail_view_model.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "screen_fixture.h"
#include "support/console.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

Subtask step(const char *content, bool complete = false, std::optional<QList<Subtask>> nested = std::nullopt) {
    Subtask s;
    // A null content leaves the optional unset, which is not the same as an empty text; the row
    // without text in the tree depends on this.
    if (content)
        s.content = QString::fromUtf8(content);
    s.isComplete = complete;
    // nullopt means no nested list at all, while an empty list is kept as an empty list. The tests
    // need both, and both must behave as plain lines.
    s.subtasks = std::move(nested);
    return s;
}

// 准备 > 找资料 > 图书馆, 网上; 写提纲 | 交稿 with an empty nested list | a finished step
// without text.
QList<Subtask> sampleTree() {
    // The tree shows three rows when closed, five once the first group is open (two children), and
    // seven once 找资料 inside it is open too.
    return {
        step("准备", false,
             QList<Subtask>{step("找资料", true, QList<Subtask>{step("图书馆"), step("网上", true)}), step("写提纲")}),
        step("交稿", false, QList<Subtask>{}),
        step(nullptr, true),
    };
}

// One line per row: indented two spaces a level, "[x]" for a finished step, and "+" / "-" for a
// closed / open group.
QStringList describe(const SubtaskTreeModel &model) {
    // The rows are read through the model's roles, as a view would read them, so a wrong role
    // value shows up as a wrong line.
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r);
        QString line = QString(model.data(i, SubtaskTreeModel::DepthRole).toInt() * 2, QLatin1Char(' '));
        if (model.data(i, SubtaskTreeModel::CompleteRole).toBool())
            line += QStringLiteral("[x] ");
        line += model.data(i, SubtaskTreeModel::ContentRole).toString();
        // The mark depends on ExpandableRole first, so a line without "+" or "-" also states that
        // the row cannot be opened.
        if (model.data(i, SubtaskTreeModel::ExpandableRole).toBool())
            line += model.data(i, SubtaskTreeModel::ExpandedRole).toBool() ? QStringLiteral(" -") : QStringLiteral(" +");
        out << line;
    }
    return out;
}

} // namespace

class TestTodoDetail : public QObject {
    Q_OBJECT

private slots:
    void texts_data() {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hasNote");
        QTest::addColumn<QString>("note");
        const std::optional<QString> none;
        QTest::newRow("name and note") << std::optional(QStringLiteral("写报告")) << std::optional(QStringLiteral("周五前"))
                                       << "写报告" << true << "周五前";
        // A missing name gets the placeholder title, whereas the empty name in the next row stays
        // empty. For the note, missing and empty are treated alike.
        QTest::newRow("no name, no note") << none << none << "Untitled Task" << false << "";
        QTest::newRow("empty name, empty note") << std::optional(QString()) << std::optional(QString()) << "" << false << "";
    }
    void texts() {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, content);
        Todo t;
        t.name = name;
        t.content = content;
        TodoDetailViewModel vm;
        vm.setTodo(t);
        QVERIFY(vm.found());
        // QTEST looks up the expected value by column name in the current data row, which is why
        // the expected columns are not fetched above.
        QTEST(vm.title(), "title");
        QTEST(vm.hasNote(), "hasNote");
        QTEST(vm.note(), "note");
    }

    // The server's creation stamp is UTC and shows on the user's clock; the completion stamp is
    // the app's own local time and shows as it is.
    void dates_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("createTime");
        QTest::addColumn<QString>("completeTime");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("completed");
        // Both stamps have the same text, so the results differ only by how each is treated:
        // creation moves from 09:00 UTC to 17:00 at UTC+8, completion stays at 09:00.
        QTest::newRow("shanghai") << QByteArray("Asia/Shanghai") << "2026-12-14T09:00:00" << "2026-12-14T09:00:00"
                                  << "2026-12-14 17:00" << "2026-12-14 09:00";
        QTest::newRow("new york") << QByteArray("America/New_York") << "2026-12-14T09:00:00"
                                  << "2026-12-14T09:00:00" << "2026-12-14 04:00" << "2026-12-14 09:00";
        // In summer New York is at UTC-4, not the winter UTC-5, so 02:30 becomes 22:30 of the day
        // before. A fixed offset would fail one of the two New York rows with a creation stamp.
        QTest::newRow("new york, summer, day before")
            << QByteArray("America/New_York") << "2026-07-01T02:30:00" << "" << "2026-06-30 22:30" << "";
        QTest::newRow("shanghai, next day") << QByteArray("Asia/Shanghai") << "2026-12-14T20:15:00" << ""
                                            << "2026-12-15 04:15" << "";
        // Seconds and milliseconds are cut off, not rounded; rounding 23:59:59.999 would move the
        // text into the next day.
        QTest::newRow("only completed") << QByteArray("America/New_York") << "" << "2026-12-14T23:59:59.999"
                                        << "" << "2026-12-14 23:59";
        QTest::newRow("neither") << QByteArray("Asia/Shanghai") << "" << "" << "" << "";
    }
    void dates() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, createTime);
        QFETCH(QString, completeTime);
        // The zone is set before the stamps are parsed and stays in place while the texts are
        // read, because the creation text depends on it.
        const ScopedZone inZone(zone);
        Todo t;
        // An empty column stands for a missing stamp, so the optional is left unset and parse is
        // not called.
        if (!createTime.isEmpty())
            t.createTime = DateTime::parse(createTime);
        if (!completeTime.isEmpty())
            t.completeTime = DateTime::parse(completeTime);
        TodoDetailViewModel vm;
        vm.setTodo(t);
        QTEST(vm.createdText(), "created");
        QTEST(vm.completedText(), "completed");
    }

    // The colour text is decimal ARGB, as the rest of the application writes it; anything that
    // does not read as that gives the blue accent.
    void accentColor_data() {
        QTest::addColumn<std::optional<QString>>("color");
        QTest::addColumn<uint>("argb");
        QTest::newRow("red") << std::optional(QStringLiteral("4294198070")) << 0xFFF44336u;
        QTest::newRow("teal") << std::optional(QStringLiteral("4278228616")) << 0xFF009688u;
        // 8589934592 is 2 to the power 33, whose low 32 bits are all zero. It still reads as a
        // decimal number, so the result is transparent black, not the blue accent.
        QTest::newRow("only the low 32 bits") << std::optional(QStringLiteral("8589934592")) << 0x00000000u;
        QTest::newRow("absent") << std::optional<QString>() << 0xFF448AFFu;
        QTest::newRow("empty") << std::optional(QString()) << 0xFF448AFFu;
        QTest::newRow("hex text") << std::optional(QStringLiteral("#FFF44336")) << 0xFF448AFFu;
        QTest::newRow("words") << std::optional(QStringLiteral("red")) << 0xFF448AFFu;
    }
    void accentColor() {
        QFETCH(std::optional<QString>, color);
        QFETCH(uint, argb);
        Todo t;
        t.color = color;
        TodoDetailViewModel vm;
        vm.setTodo(t);
        // rgba() keeps the alpha byte, which the transparent case needs; rgb() would report it as
        // opaque.
        QCOMPARE(vm.accentColor().rgba(), QRgb(argb));
    }

    // Taps on rows, in order, and the rows shown after them.
    void tree_data() {
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("collapsed at first") << QList<int>{} << QStringList{"准备 +", "交稿", "[x] No content"};
        QTest::newRow("open a group") << QList<int>{0}
                                      << QStringList{"准备 -", "  [x] 找资料 +", "  写提纲", "交稿", "[x] No content"};
        // Each tap is a row number in the list as it stands after the earlier taps: row 1 is 找资料
        // only because the first tap opened the group above it.
        QTest::newRow("to the third level")
            << QList<int>{0, 1}
            << QStringList{"准备 -", "  [x] 找资料 -", "    图书馆", "    [x] 网上", "  写提纲", "交稿", "[x] No content"};
        QTest::newRow("close the outer group") << QList<int>{0, 1, 0} << QStringList{"准备 +", "交稿", "[x] No content"};
        // Closing the outer group forgets that 找资料 was open, so the third tap on row 0 brings back
        // five rows, not seven.
        QTest::newRow("reopened, nested groups start closed again")
            << QList<int>{0, 1, 0, 0} << QStringList{"准备 -", "  [x] 找资料 +", "  写提纲", "交稿", "[x] No content"};
        QTest::newRow("close the inner group")
            << QList<int>{0, 1, 1} << QStringList{"准备 -", "  [x] 找资料 +", "  写提纲", "交稿", "[x] No content"};
        // After the first tap there are five rows, 0 to 4. Rows 2 and 3 are plain lines, -1 lies
        // before the list, 5 is the first row past its end and 99 is far outside.
        QTest::newRow("plain lines and rows outside do nothing")
            << QList<int>{0, 2, 3, -1, 5, 99} << QStringList{"准备 -", "  [x] 找资料 +", "  写提纲", "交稿", "[x] No content"};
    }
    void tree() {
        QFETCH(QList<int>, taps);
        Todo t;
        t.subtasks = sampleTree();
        TodoDetailViewModel vm;
        // The tester is attached before the task is set, so it watches the loading as well as each
        // toggle. In QtTest mode a broken model rule, such as a wrong row count around an insert,
        // fails the test.
        QAbstractItemModelTester tester(vm.subtasksModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        vm.setTodo(t);
        for (const int row : taps)
            vm.subtasks().toggle(row);
        QTEST(describe(vm.subtasks()), "rows");
    }

    void tapsOnPlainLinesReportNothingChanged() {
        Todo t;
        t.subtasks = sampleTree();
        TodoDetailViewModel vm;
        vm.setTodo(t);
        // The spy starts after the task is loaded, so rows added by loading cannot be counted.
        QSignalSpy inserted(vm.subtasksModel(), &QAbstractItemModel::rowsInserted);
        QVERIFY(!vm.subtasks().toggle(1)); // an empty nested list is a plain line
        QVERIFY(!vm.subtasks().toggle(2)); // no nested list at all
        // The closed tree has rows 0 to 2, so 3 is the first row past the end.
        QVERIFY(!vm.subtasks().toggle(3));
        QCOMPARE(inserted.count(), 0);
        QVERIFY(vm.subtasks().toggle(0));
        // Opening the group adds two rows but must announce them as one insertion.
        QCOMPARE(inserted.count(), 1);
    }

    void stepsHeadingOnlyWithSteps_data() {
        QTest::addColumn<std::optional<QList<Subtask>>>("subtasks");
        QTest::addColumn<bool>("hasSubtasks");
        QTest::newRow("none") << std::optional<QList<Subtask>>() << false;
        QTest::newRow("empty") << std::optional(QList<Subtask>{}) << false;
        QTest::newRow("one") << std::optional(QList<Subtask>{step("a")}) << true;
    }
    void stepsHeadingOnlyWithSteps() {
        QFETCH(std::optional<QList<Subtask>>, subtasks);
        Todo t;
        t.subtasks = subtasks;
        TodoDetailViewModel vm;
        vm.setTodo(t);
        QTEST(vm.hasSubtasks(), "hasSubtasks");
        // The heading and the list must agree: a heading without rows, or rows without a heading,
        // fails here.
        QCOMPARE(vm.subtasks().rowCount() > 0, vm.hasSubtasks());
    }

    // The screen shows the task as it was when it opened, whatever happens to the store's task
    // afterwards; an id the store does not hold shows nothing and says so.
    void snapshotFromTheStore() {
        ScriptedServer server;
        StoreFixture fx(server.url());
        fx.createStores();
        auto task = std::make_shared<Todo>();
        task->id = 7;
        task->name = QStringLiteral("写报告");
        task->content = QStringLiteral("周五前");
        task->subtasks = sampleTree();
        // The store's list holds the same shared object as task, so the edits made through task
        // below also change what the store holds.
        fx.todos->todos().replaceAll({task});

        TodoDetailViewModel vm(screenServices(fx));
        QSignalSpy changed(&vm, &TodoDetailViewModel::todoChanged);
        vm.setTodoId(7);
        QCOMPARE(changed.count(), 1);
        // The group is opened before the store changes, so the later checks also cover nested rows
        // and the open state.
        vm.subtasks().toggle(0);

        // The task is changed in place first and then removed from the store. A view model that
        // kept the pointer, or looked the id up again, would lose the old texts in one of these
        // steps.
        task->name = QStringLiteral("改了");
        task->content.reset();
        task->subtasks = QList<Subtask>{};
        fx.todos->todos().replaceAll({});
        QCOMPARE(vm.title(), QStringLiteral("写报告"));
        QCOMPARE(vm.note(), QStringLiteral("周五前"));
        // Three top rows plus the two children of the open group.
        QCOMPARE(describe(vm.subtasks()).size(), 5);
        QCOMPARE(vm.subtasks().data(vm.subtasks().index(1), SubtaskTreeModel::ContentRole).toString(),
                 QStringLiteral("找资料"));

        // Capturing starts before the unknown id is set, because the message is written during
        // that call.
        ConsoleCapture console;
        vm.setTodoId(8);
        QVERIFY(!vm.found());
        // With no task the title is empty; "Untitled Task" is kept for a task that exists but has
        // no name.
        QCOMPARE(vm.title(), QString());
        QVERIFY(!vm.hasSubtasks());
        QCOMPARE(vm.subtasks().rowCount(), 0);
        QCOMPARE(console.lines(), QStringList{QStringLiteral("No task with id 8 to show")});
    }
};

// Q_OBJECT is used in a class defined in a .cpp file, so the generated .moc has to be included
// after it, or the meta-object code is missing at link time.
QTEST_MAIN(TestTodoDetail)
#include "tst_todo_detail.moc"
