// Deletes that "撤销" takes back: when the offer ends and the delete becomes final, what a press
// on the notice's button does, and how a list keeps a hidden record through a fetch.
#include "controllers/record_list_model.h"
#include "models/reward.h"
#include "support/navigator.h"
#include "support/notice_center.h"
#include "support/screens.h"
#include "support/undo_center.h"
#include "sync.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A delete that records when it was made final and ends at once.
struct Recorder {
    QStringList log;
    std::function<void()> restore(const QString &what) {
        return [this, what] { log << u"restore "_qs + what; };
    }
    UndoCenter::Commit commit(const QString &what) {
        return [this, what]() -> QCoro::Task<> { return record(&log, what); };
    }
    static QCoro::Task<> record(QStringList *log, QString what) {
        *log << u"commit "_qs + what;
        co_return;
    }
};

// A delete whose answer comes only when the test releases it.
struct SlowCommit {
    bool released = false;
    bool answered = false;
    UndoCenter::Commit commit() {
        return [this]() -> QCoro::Task<> { return wait(this); };
    }
    static QCoro::Task<> wait(SlowCommit *self) {
        while (!self->released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        self->answered = true;
    }
};

using Items = RecordListModel<RewardItem>;

std::shared_ptr<RewardItem> reward(qint64 id, const QString &name) {
    auto r = std::make_shared<RewardItem>();
    r->id = id;
    r->name = name;
    return r;
}

QStringList names(const Items &items) {
    QStringList out;
    for (const auto &r : items.items())
        out << r->name.value_or(QString());
    return out;
}

QList<Items::Role> roles() {
    return {{"name", [](const RewardItem &r) { return optionalVariant(r.name); }}};
}

} // namespace

class TestUndoCenter : public QObject {
    Q_OBJECT

private slots:
    // The offer: a notice with the button, lasting as long as the offer; a press restores once
    // and never commits; a second press (or undo()) does nothing.
    void pressRestoresOnceAndNeverCommits() {
        NoticeCenter notices;
        UndoCenter undo(&notices);
        Recorder r;
        undo.offer(u"已删除"_qs, u"任务已删除"_qs, r.restore(u"a"_qs), r.commit(u"a"_qs));
        QVERIFY(undo.pending());
        QVERIFY(notices.showing());
        QCOMPARE(notices.actionText(), u"撤销"_qs);
        QCOMPARE(notices.text(), u"任务已删除"_qs);
        QCOMPARE(notices.style().durationMs, UndoCenter::kDelayMs);
        notices.act();
        notices.act();
        QVERIFY(!undo.undo());
        QCOMPARE(r.log, QStringList{u"restore a"_qs});
        QVERIFY(!undo.pending());
        QVERIFY(!notices.showing());
        QCOMPARE(notices.actionText(), QString());
    }

    // Every way the offer ends without a press makes the delete final, once, and closes the
    // offer's notice; a press afterwards restores nothing.
    void offerEndsWithACommit_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("time is up") << u"timeout"_qs;
        QTest::newRow("notice closed") << u"dismiss"_qs;
        QTest::newRow("another notice") << u"notice"_qs;
        QTest::newRow("another delete") << u"delete"_qs;
        QTest::newRow("commitPending") << u"commit"_qs;
        QTest::newRow("settle on quit") << u"settle"_qs;
    }
    void offerEndsWithACommit() {
        QFETCH(QString, ending);
        NoticeCenter notices;
        UndoCenter undo(&notices);
        Recorder r;
        if (ending == u"timeout")
            undo.setDelay(10);
        undo.offer(u"已删除"_qs, u"a"_qs, r.restore(u"a"_qs), r.commit(u"a"_qs));
        if (ending == u"timeout")
            QTRY_VERIFY(!undo.pending());
        else if (ending == u"dismiss")
            notices.dismiss();
        else if (ending == u"notice")
            notices.show(u"提示"_qs, u"网络连接失败"_qs);
        else if (ending == u"delete")
            undo.offer(u"已删除"_qs, u"b"_qs, r.restore(u"b"_qs), r.commit(u"b"_qs));
        else if (ending == u"commit")
            sync(undo.commitPending());
        else
            QVERIFY(undo.settle(1000));
        QCOMPARE(r.log, QStringList{u"commit a"_qs});
        notices.act();
        if (ending == u"delete") {
            // The button now takes back the newer delete.
            QCOMPARE(r.log, (QStringList{u"commit a"_qs, u"restore b"_qs}));
            return;
        }
        QVERIFY(!undo.pending());
        QVERIFY(!undo.undo());
        QCOMPARE(r.log, QStringList{u"commit a"_qs});
        if (ending != u"notice")
            QVERIFY(!notices.showing());
        else
            QCOMPARE(notices.title(), u"提示"_qs); // the other notice stays
    }

    // A restore that raises a notice of its own keeps it showing.
    void aRestoreMayRaiseItsOwnNotice() {
        NoticeCenter notices;
        UndoCenter undo(&notices);
        undo.offer(u"已删除"_qs, u"a"_qs, [&notices] { notices.show(u"保存失败"_qs, u"没有保存"_qs); });
        notices.act();
        QVERIFY(notices.showing());
        QCOMPARE(notices.title(), u"保存失败"_qs);
        QCOMPARE(notices.actionText(), QString());
    }

    // Quitting waits for deletes on their way, but no longer than its limit.
    void settleWaitsForTheAnswerWithinItsLimit() {
        NoticeCenter notices;
        UndoCenter undo(&notices);
        SlowCommit slow;
        undo.offer(u"已删除"_qs, u"a"_qs, {}, slow.commit());
        QVERIFY(!undo.settle(50)); // no answer within the limit
        QVERIFY(!slow.answered);
        QTimer::singleShot(20, [&slow] { slow.released = true; });
        QVERIFY(undo.settle(5000));
        QVERIFY(slow.answered);

        // A restore that writes the old list back is waited for alike.
        SlowCommit restore;
        undo.track(SlowCommit::wait(&restore));
        QVERIFY(!undo.settle(50));
        QTimer::singleShot(20, [&restore] { restore.released = true; });
        QVERIFY(undo.settle(5000));
        QVERIFY(restore.answered);
    }

    // A delete still offered when the centre goes is not made: its record stays where it was.
    void destroyedWithAnOfferMakesNoDelete() {
        NoticeCenter notices;
        Recorder r;
        {
            UndoCenter undo(&notices);
            undo.offer(u"已删除"_qs, u"a"_qs, r.restore(u"a"_qs), r.commit(u"a"_qs));
        }
        QVERIFY(!notices.showing()); // nothing is offered any more
        notices.act();
        QCOMPARE(r.log, QStringList());
    }

    // Going back leaves the screen under an offer, which stays: a press on its button still
    // takes the delete back. A plain notice still closes first.
    void backLeavesTheScreenAndTheOfferStays() {
        NoticeCenter notices;
        Navigator navigator(&notices);
        UndoCenter undo(&notices);
        Recorder r;
        navigator.replaceAll(Screens::HomeView);
        navigator.push(Screens::TipEditView);
        undo.offer(u"已删除"_qs, u"a"_qs, r.restore(u"a"_qs), r.commit(u"a"_qs));
        QVERIFY(navigator.back());
        QCOMPARE(navigator.top(), Screens::HomeView);
        QVERIFY(undo.pending());
        notices.act();
        QCOMPARE(r.log, QStringList{u"restore a"_qs});

        navigator.push(Screens::TipEditView);
        notices.show(u"提示"_qs, u"网络连接失败"_qs);
        QVERIFY(navigator.back());
        QVERIFY(!notices.showing());
        QCOMPARE(navigator.top(), Screens::TipEditView);
    }

    // Hidden records: gone from the list and its views, back in their row, left out of a fetch
    // made meanwhile (whose fresher copy comes back), and forgotten when the account ends.
    void hiddenRecordsComeBackInTheirRow() {
        Items items(roles());
        QAbstractItemModelTester tester(&items, QAbstractItemModelTester::FailureReportingMode::QtTest);
        items.replaceAll({reward(1, u"a"_qs), reward(2, u"b"_qs), reward(3, u"c"_qs)});
        QVERIFY(items.hideById(std::optional<qint64>(2)));
        QVERIFY(!items.hideById(std::optional<qint64>(2))); // once
        QCOMPARE(names(items), (QStringList{u"a"_qs, u"c"_qs}));
        QVERIFY(items.isHidden(std::optional<qint64>(2)));

        // A fetch brings the server's list, which still has it: it stays hidden, renamed.
        items.replaceAll({reward(1, u"a"_qs), reward(2, u"b2"_qs), reward(3, u"c"_qs)});
        QCOMPARE(names(items), (QStringList{u"a"_qs, u"c"_qs}));
        items.syncTo({reward(1, u"a"_qs), reward(2, u"b3"_qs), reward(3, u"c"_qs)}, [](const RewardItem &r) { return *r.id; });
        QCOMPARE(names(items), (QStringList{u"a"_qs, u"c"_qs}));

        QVERIFY(items.unhide(std::optional<qint64>(2)));
        QVERIFY(!items.unhide(std::optional<qint64>(2)));
        QCOMPARE(names(items), (QStringList{u"a"_qs, u"b3"_qs, u"c"_qs}));

        // The list has become shorter meanwhile: the end.
        QVERIFY(items.hideById(std::optional<qint64>(3)));
        items.replaceAll({reward(1, u"a"_qs), reward(3, u"c"_qs)});
        QVERIFY(items.unhide(std::optional<qint64>(3)));
        QCOMPARE(names(items), (QStringList{u"a"_qs, u"c"_qs}));

        QVERIFY(items.hideById(std::optional<qint64>(1)));
        QVERIFY(items.forget(std::optional<qint64>(1)));
        QVERIFY(!items.unhide(std::optional<qint64>(1)));
        QVERIFY(items.hideById(std::optional<qint64>(3)));
        items.clear();
        QVERIFY(!items.unhide(std::optional<qint64>(3)));
        QCOMPARE(items.size(), 0);
    }
};

QTEST_MAIN(TestUndoCenter)
#include "tst_undo_center.moc"
