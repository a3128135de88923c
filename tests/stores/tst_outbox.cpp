// The outbox without a server: the queued changes' file form, how they show on an account, the
// local-to-server id rewrite, and files that are not this account's or not readable.
#include "store_fixture.h"
#include "support/console.h"
#include "sync/outbox.h"

#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

using Kind = QueuedChange::Kind;

// Leaves every field not set here at its default, so a comparison in the tests sees only what a
// change brought in.
Todo task(qint64 id, const QString &name, qint64 index = 0) {
    Todo t;
    t.id = id;
    t.name = name;
    t.index = index;
    t.status = 0;
    return t;
}

// The account as a server would send it. Its ids are the ones everyKind() refers to: tasks 1 and
// 2, templates 8 and 9. Changing an id here without changing it there would turn those changes
// into ones that name nothing.
MyDataResponse account() {
    MyDataResponse b;
    User u;
    u.name = QStringLiteral("小明");
    u.points = 100;
    u.focusItemId = 1;
    b.user = u;
    b.items = {task(1, QStringLiteral("写周报"), 1), task(2, QStringLiteral("跑步"), 2)};
    b.rewardPools = {RewardPool{7, {QStringLiteral("旧奖品")}, std::nullopt}};
    // The index follows from the id: template 8 gets 0 and template 9 gets 1.
    for (const auto &[id, name] : {std::pair{8, "旧模板"}, std::pair{9, "周报模板"}}) {
        TodoTemplate t;
        t.id = id;
        t.name = QString::fromUtf8(name);
        t.index = id - 8;
        b.todoTemplates.append(t);
    }
    return b;
}

// One change of each kind, as the stores make them.
QList<QueuedChange> everyKind() {
    // The order is part of the contract. Tests pick changes by position and by key, from "key-0"
    // for the creation to "key-13" for the template order, so a new kind belongs at the end, or
    // those numbers must move with it.
    QList<QueuedChange> out;
    // The returned reference points into the list and may dangle after the next append, so each
    // change is filled in completely before make is called again. The key uses the size before the
    // append, which makes it equal to the position.
    auto make = [&out](Kind kind, const QString &label) -> QueuedChange & {
        QueuedChange c;
        c.kind = kind;
        c.key = QStringLiteral("key-%1").arg(out.size());
        c.label = label;
        // A fixed time makes two calls of everyKind() give equal lists, which the tests rely on
        // when they build the expected value afresh.
        c.time = QDateTime::fromMSecsSinceEpoch(1'797'213'600'000LL, Qt::UTC);
        out.append(c);
        return out.last();
    };
    // The two new tasks carry local ids. The focus and the task order below name -1, so they
    // depend on this creation being sent first.
    make(Kind::CreateTodos, QStringLiteral("添加任务：读书、散步")).todos = {task(-1, QStringLiteral("读书")),
                                                                         task(-2, QStringLiteral("散步"))};
    Todo edited = task(1, QStringLiteral("写周报（改）"), 1);
    edited.subtasks = QList<Subtask>{Subtask{5, QStringLiteral("提纲"), true, std::nullopt}};
    make(Kind::UpdateTodo, QStringLiteral("编辑任务：写周报")).todos = {edited};
    make(Kind::DeleteTodo, QStringLiteral("删除任务：跑步")).id = 2;
    make(Kind::SetFocus, QStringLiteral("设为专注：读书")).id = -1;
    // Mixes a server id with a local one: task 1 goes to place 3 and the new task -1 to place 1.
    make(Kind::UpdateIndex, QStringLiteral("调整任务顺序")).indices = {{1, 3}, {-1, 1}};
    make(Kind::AddPoints, QStringLiteral("获得积分：+42")).points = 42;
    make(Kind::SetTips, QStringLiteral("修改小贴士")).tips = {Tip{QStringLiteral("喝水"), QStringLiteral("好")}};
    make(Kind::SetPool, QStringLiteral("修改奖池")).texts = {QStringLiteral("奶茶"), QStringLiteral("电影")};
    make(Kind::SetDescription, QStringLiteral("修改简介")).text = QStringLiteral("离线也能用");
    QueuedChange &prize = make(Kind::CreateRewardItem, QStringLiteral("获得奖励：奶茶"));
    prize.text = QStringLiteral("奶茶");
    // Local ids run on across the kinds: -1 and -2 for tasks, -3 for this prize, -4 for the
    // template. The next free one is therefore -5, the value the tests pass to encode.
    prize.id = -3;
    TodoTemplate tmpl;
    tmpl.id = -4;
    tmpl.name = QStringLiteral("晨间");
    tmpl.subtasks = {QStringLiteral("洗漱")};
    make(Kind::AddTemplate, QStringLiteral("添加模板：晨间")).tmpl = tmpl;
    TodoTemplate weekly;
    weekly.id = 9;
    weekly.name = QStringLiteral("周报模板（改）");
    weekly.index = 1;
    make(Kind::UpdateTemplate, QStringLiteral("编辑模板：周报模板")).tmpl = weekly;
    make(Kind::DeleteTemplate, QStringLiteral("删除模板：旧模板")).id = 8;
    // Names the template created above by its local id, next to one the account already has.
    make(Kind::OrderTemplates, QStringLiteral("调整模板顺序")).ids = {-4, 9};
    return out;
}

// The outbox of one account over a store the test holds, no server behind it.
struct Box {
    // The store is assigned before createStores(), because the stores are built from what the
    // fixture holds at that moment. The box keeps only the pointer, so the store must outlive it;
    // a second box over the same store plays the application started again.
    explicit Box(PreferencesStore *store) : fx(QUrl(QStringLiteral("http://127.0.0.1:9"))) {
        fx.userData = store;
        fx.createStores();
    }
    Outbox &outbox() { return *fx.outbox; }
    StoreFixture fx;
};

} // namespace

// Slots ending in _data fill the rows for the slot of the same name. Each test makes its own store
// and box, so nothing carries over from one to the next and they may run in any order.
class TestOutbox : public QObject {
    Q_OBJECT

private slots:
    void everyKindSurvivesItsFileForm() {
        const QList<QueuedChange> changes = everyKind();
        const QString text = Outbox::encode(QStringLiteral("acct"), -5, changes);
        // The owner stands alone on the first line, before the JSON.
        QVERIFY(text.startsWith(QStringLiteral("acct\n")));
        const auto decoded = Outbox::decode(text);
        QVERIFY(decoded);
        QCOMPARE(decoded->account, QStringLiteral("acct"));
        QCOMPARE(decoded->nextLocalId, -5);
        QCOMPARE(decoded->changes.size(), changes.size());
        for (qsizetype i = 0; i < changes.size(); ++i) {
            // Comparing the JSON first points at the field that differs. It cannot notice a field
            // that toJson leaves out on both sides, so the changes themselves are compared as
            // well.
            QCOMPARE(decoded->changes[i].toJson(), changes[i].toJson());
            QVERIFY2(decoded->changes[i] == changes[i], qPrintable(QueuedChange::kindName(changes[i].kind)));
        }
    }

    void unreadableFilesAreRefusedWithAReason_data() {
        QTest::addColumn<QString>("text");
        // A valid file, used below to produce one that is cut in the middle.
        const QString good = Outbox::encode(QStringLiteral("acct"), -1, everyKind());
        QTest::newRow("empty owner") << QStringLiteral("\n{}");
        QTest::newRow("no JSON") << QStringLiteral("acct\nnot json");
        QTest::newRow("cut short") << good.left(good.size() / 2);
        // One change of an unknown kind refuses the whole file; skipping it would let the later
        // changes run without it.
        QTest::newRow("unknown kind") << QStringLiteral("acct\n{\"nextLocalId\":-1,\"changes\":[{\"kind\":\"wipeAll\",\"key\":\"k\",\"label\":\"\",\"time\":0}]}");
        QTest::newRow("no key") << QStringLiteral("acct\n{\"nextLocalId\":-1,\"changes\":[{\"kind\":\"deleteTodo\",\"key\":\"\",\"label\":\"\",\"time\":0,\"id\":1}]}");
        // An update takes the id in its request path from its task, so an empty list leaves
        // nothing to address.
        QTest::newRow("update without its task") << QStringLiteral("acct\n{\"nextLocalId\":-1,\"changes\":[{\"kind\":\"updateTodo\",\"key\":\"k\",\"label\":\"\",\"time\":0,\"todos\":[]}]}");
        // Local ids count down from -1. A counter of 3 would hand out ids that look like the
        // server's own.
        QTest::newRow("positive local id") << QStringLiteral("acct\n{\"nextLocalId\":3,\"changes\":[]}");
        QTest::newRow("template edit without its id") << QStringLiteral("acct\n{\"nextLocalId\":-1,\"changes\":[{\"kind\":\"updateTemplate\",\"key\":\"k\",\"label\":\"\",\"time\":0,\"tmpl\":{\"name\":\"x\"}}]}");
        QTest::newRow("bad template order") << QStringLiteral("acct\n{\"nextLocalId\":-1,\"changes\":[{\"kind\":\"orderTemplates\",\"key\":\"k\",\"label\":\"\",\"time\":0,\"ids\":[\"a\"]}]}");
        // The order is stored as an object keyed by task id, so a key that is not a number cannot
        // be read.
        QTest::newRow("bad order entry") << QStringLiteral("acct\n{\"nextLocalId\":-1,\"changes\":[{\"kind\":\"updateIndex\",\"key\":\"k\",\"label\":\"\",\"time\":0,\"indices\":{\"x\":1}}]}");
    }
    void unreadableFilesAreRefusedWithAReason() {
        QFETCH(QString, text);
        QString why;
        // decode works without the second argument too, as the test above uses it; here the reason
        // is asked for and must not be empty.
        QVERIFY(!Outbox::decode(text, &why));
        QVERIFY(!why.isEmpty());
    }

    // What a kill leaves behind: the base written whole, then appended lines, the last maybe cut
    // off. Files of the earlier form (the base alone, no line end) are still read.
    void appendedChangesSurviveATornTail_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("read");      // changes read, -1: the file is refused
        QTest::addColumn<int>("nextLocalId");
        QTest::addColumn<bool>("appendable");
        const QList<QueuedChange> all = everyKind();
        // The base holds two changes and the counter -2, and ends with a line break. Each appended
        // record is one line with its own counter, so the counter of the last complete line is the
        // one that holds.
        const QString base = Outbox::encode(QStringLiteral("acct"), -2, all.mid(0, 2));
        const QString third = Outbox::encodeAppended(-5, all[2]);
        const QString fourth = Outbox::encodeAppended(-6, all[3]);
        // Taking off the final line break gives the earlier form. It reads in full but is not
        // appendable, as a record added behind it would land on the same line.
        QString earlier = base;
        earlier.chop(1);
        QTest::newRow("earlier form") << earlier << 2 << -2 << false;
        QTest::newRow("base alone") << base << 2 << -2 << true;
        QTest::newRow("two appended") << base + third + fourth << 4 << -6 << true;
        // Two changes from the base and the third one are kept. The counter is the third record's
        // -5, since the -6 went with the torn line.
        QTest::newRow("last cut in half") << base + third + fourth.left(fourth.size() / 2) << 3 << -5 << false;
        // An appended record counts only with its line break. Although its JSON is whole here, it
        // is dropped like a torn one: 3 changes, counter -5.
        QTest::newRow("last without its line end") << base + third + fourth.chopped(1) << 3 << -5 << false;
        QTest::newRow("cut after the base") << base + QStringLiteral("{\"next") << 2 << -2 << false;
        // A kill can only tear the end of the file. A damaged line that is finished and has
        // another behind it must have a different cause, so the file is refused instead of being
        // read in part.
        QTest::newRow("damaged before the last") << base + third.left(10) + QLatin1Char('\n') + fourth << -1 << 0 << false;
        QTest::newRow("an empty line") << base + QLatin1Char('\n') + fourth << -1 << 0 << false;
        // The line is finished and valid JSON, so it is not a torn tail, but it holds no change
        // and the file is refused.
        QTest::newRow("a record without its change")
            << base + QStringLiteral("{\"nextLocalId\":-3}\n") << -1 << 0 << false;
        // The forgiving rule covers appended records only. A base that is cut has nothing complete
        // before it to fall back on.
        QTest::newRow("earlier form cut short") << earlier.left(earlier.size() - 3) << -1 << 0 << false;
    }
    void appendedChangesSurviveATornTail() {
        QFETCH(QString, text);
        QFETCH(int, read);
        QFETCH(int, nextLocalId);
        QFETCH(bool, appendable);
        QString why;
        const auto decoded = Outbox::decode(text, &why);
        // For a refused file the other two columns have no meaning, so the test ends after
        // checking the reason.
        if (read < 0) {
            QVERIFY(!decoded);
            QVERIFY(!why.isEmpty());
            return;
        }
        QVERIFY2(decoded, qPrintable(why));
        // The rows append changes in the order of everyKind(), so the expected result is always
        // its first part.
        QCOMPARE(decoded->changes, everyKind().mid(0, read));
        QCOMPARE(decoded->nextLocalId, nextLocalId);
        QCOMPARE(decoded->appendable, appendable);
    }

    // Queued changes are appended to the file; one torn by a kill is dropped at the next start and
    // the file written whole again before anything else is appended behind it.
    void aKilledAppendLosesOnlyThatChange() {
        QTemporaryDir dir;
        FileCacheStore store(dir.filePath(QStringLiteral("data")));
        const QList<QueuedChange> all = everyKind();
        QString path;
        {
            // The inner scope ends this outbox before the file is damaged, as the end of the first
            // process would.
            Box box(&store);
            QVERIFY(box.outbox().bindAccount(QStringLiteral("小明")));
            for (const QueuedChange &c : all.mid(0, 3))
                QVERIFY(box.outbox().enqueue(c));
            path = store.pathFor(Outbox::storeKeyFor(box.outbox().account()));
        }
        // The file name without its suffix serves as the store key here.
        const QString whole = *store.getString(QFileInfo(path).completeBaseName());
        // One base line and two appended ones: the first change wrote the file, the others did not.
        QCOMPARE(whole.count(QLatin1Char('\n')), 4);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            // Only the first 25 bytes are written and no line break, which is what a kill during
            // the append leaves.
            file.write(Outbox::encodeAppended(-1, all[3]).toUtf8().left(25));
        }
        Box again(&store);
        ConsoleCapture console;
        QVERIFY(again.outbox().bindAccount(QStringLiteral("小明")));
        QVERIFY(console.contains(QStringLiteral("Outbox: dropped a change cut off while it was written")));
        QCOMPARE(again.outbox().changes(), all.mid(0, 3));
        // This is the critical step: appended straight behind the torn bytes, the new record would
        // join their line and be lost too. The third outbox proves it was not, by reading changes
        // 0, 1, 2 and 4.
        QVERIFY(again.outbox().enqueue(all[4]));
        Box third(&store);
        QVERIFY(third.outbox().bindAccount(QStringLiteral("小明")));
        QCOMPARE(third.outbox().changes(), all.mid(0, 3) + all.mid(4, 1));
        // The mask drops the bits Qt reports for the current user. What is left must still be read
        // and write for the owner alone after the file was written whole again.
        const QFileDevice::Permissions modeBits(0x7077);
        QCOMPARE(QFileInfo(path).permissions() & modeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void theSentMarkerDropsWhatItNames_data() {
        QTest::addColumn<QString>("lastKey");
        QTest::addColumn<int>("dropped");
        // Taken from the list itself, so the last row keeps naming the final key when kinds are
        // added.
        const int all = int(everyKind().size());
        QTest::newRow("the creation sent") << QStringLiteral("key-0") << 1;
        // The marker names the last change sent, and everything up to and including it goes:
        // "key-3" is the fourth entry, so four are dropped.
        QTest::newRow("up to the focus") << QStringLiteral("key-3") << 4;
        QTest::newRow("all of it") << QStringLiteral("key-%1").arg(all - 1) << all;
        // The queue was compacted after the marker was written: nothing more is dropped.
        QTest::newRow("a key no longer queued") << QStringLiteral("gone") << 0;
    }
    void theSentMarkerDropsWhatItNames() {
        QFETCH(QString, lastKey);
        QFETCH(int, dropped);
        QStringList left;
        for (const QueuedChange &c : everyKind().mid(dropped))
            left << c.key;
        // Besides the last key, the marker keeps the ids the server gave: the task made as -1 is
        // now 501. Without that pair the remaining changes would still name an id that means
        // nothing to the server.
        const Outbox::Sent sent{QStringLiteral("acct"), lastKey, {{-1, 501}}};
        const auto decoded = Outbox::decodeSent(Outbox::encodeSent(sent));
        QVERIFY(decoded);
        QCOMPARE(decoded->lastKey, lastKey);
        QCOMPARE(decoded->ids, sent.ids);

        const QList<QueuedChange> rest = Outbox::withoutSent(everyKind(), *decoded);
        QStringList keys;
        for (const QueuedChange &c : rest)
            keys << c.key;
        QCOMPARE(keys, left);
        // The focus is still queued only in the rows that drop one change or none. In the row with
        // the unknown key nothing is dropped, yet the id must be 501 all the same: the rewrite
        // does not depend on finding the key.
        for (const QueuedChange &c : rest)
            if (c.kind == Kind::SetFocus)
                QCOMPARE(c.id, 501);
        // Read twice (a crash before the marker was cleared), the same queue.
        QCOMPARE(Outbox::withoutSent(rest, *decoded), rest);
    }

    void unreadableSentMarkersAreRefusedWithAReason_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("no owner") << QStringLiteral("{\"lastKey\":\"k\",\"ids\":[]}");
        QTest::newRow("cut short") << QStringLiteral("acct\n{\"lastKey\":\"k\",\"id");
        QTest::newRow("no key") << QStringLiteral("acct\n{\"lastKey\":\"\",\"ids\":[]}");
        // A pair is the local id and then the server's. The first must be negative, so [5,6] is
        // refused.
        QTest::newRow("server id as local") << QStringLiteral("acct\n{\"lastKey\":\"k\",\"ids\":[[5,6]]}");
        QTest::newRow("half a pair") << QStringLiteral("acct\n{\"lastKey\":\"k\",\"ids\":[[-1]]}");
    }
    void unreadableSentMarkersAreRefusedWithAReason() {
        QFETCH(QString, text);
        QString why;
        QVERIFY(!Outbox::decodeSent(text, &why));
        QVERIFY(!why.isEmpty());
    }

    // What a restart reads after a crash at any point of a replay: the marker alone, or the
    // compacted queue with the marker not yet cleared.
    void aRestartNeverSeesASentChangeAsUnsent_data() {
        QTest::addColumn<bool>("compacted");
        QTest::newRow("marker written") << false;
        QTest::newRow("queue compacted, marker left") << true;
    }
    void aRestartNeverSeesASentChangeAsUnsent() {
        QFETCH(bool, compacted);
        InMemoryPreferencesStore store;
        // The box comes before the stored texts because the account key is made from its server's
        // address. Nothing is read under this name until bindAccount, so the texts may be stored
        // afterwards.
        Box box(&store);
        const QString mine = Outbox::accountKey(box.fx.server->baseUrl(), QStringLiteral("小明"));
        const QList<QueuedChange> all = everyKind();
        // After compaction the first four changes are gone from the file, but the rest still carry
        // the local id -1.
        const QList<QueuedChange> queue = compacted ? all.mid(4) : all;
        store.setString(Outbox::storeKeyFor(mine), Outbox::encode(mine, -5, queue));
        store.setString(Outbox::sentKeyFor(mine), Outbox::encodeSent({mine, QStringLiteral("key-3"), {{-1, 501}}}));

        QVERIFY(box.outbox().bindAccount(QStringLiteral("小明")));
        // Both rows must end the same: 14 changes less the 4 sent leave 10, starting with "key-4".
        QCOMPARE(box.outbox().changes().size(), all.size() - 4);
        QCOMPARE(box.outbox().changes().first().key, QStringLiteral("key-4"));
        // The stored order was task 1 at 3 and task -1 at 1; the marker's pair turns -1 into 501.
        QCOMPARE(box.outbox().changes().first().indices, (QMap<qint64, qint64>{{1, 3}, {501, 1}}));
        QCOMPARE(box.fx.sync.pendingCount(), int(all.size() - 4));
        // Read once, then the queue file holds it all and the marker is gone.
        QVERIFY(!store.getString(Outbox::sentKeyFor(mine)));
        // The result must be in the store and not just in memory, since with the marker gone
        // nothing else says what was sent.
        const auto file = Outbox::decode(*store.getString(Outbox::storeKeyFor(mine)));
        QVERIFY(file);
        QCOMPARE(file->changes, box.outbox().changes());
        // The counter survives the compaction, so the ids -1 to -4 are not handed out a second
        // time.
        QCOMPARE(file->nextLocalId, -5);
    }

    void anUnreadableOrForeignMarkerKeepsTheQueueUnread_data() {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("line");
        QTest::newRow("unreadable") << QStringLiteral("{") << QStringLiteral("Ignored an outbox whose sent marker could not be read: ");
        // Well formed, but with another owner on its first line, so it says nothing about this
        // queue.
        QTest::newRow("foreign") << Outbox::encodeSent({QStringLiteral("someone-else"), QStringLiteral("key-0"), {}})
                                 << QStringLiteral("Ignored an outbox whose sent marker belongs to another account");
    }
    void anUnreadableOrForeignMarkerKeepsTheQueueUnread() {
        QFETCH(QString, marker);
        QFETCH(QString, line);
        InMemoryPreferencesStore store;
        Box box(&store);
        const QString mine = Outbox::accountKey(box.fx.server->baseUrl(), QStringLiteral("小明"));
        const QString queue = Outbox::encode(mine, -1, everyKind());
        store.setString(Outbox::storeKeyFor(mine), queue);
        store.setString(Outbox::sentKeyFor(mine), marker);
        ConsoleCapture console;
        // Without a usable marker there is no telling which changes were already sent, and
        // replaying them could apply them twice. The outbox therefore stays unbound, and both
        // texts are left exactly as they were.
        QVERIFY(!box.outbox().bindAccount(QStringLiteral("小明")));
        QVERIFY(console.anyStartsWith(line));
        QVERIFY(!box.outbox().isBound());
        QCOMPARE(store.getString(Outbox::storeKeyFor(mine)), queue);
        QCOMPARE(store.getString(Outbox::sentKeyFor(mine)), marker);
    }

    void waitingChangesShowOnAnAccount() {
        MyDataResponse b = account();
        // The order matters: the focus, the task order and the template order refer to rows that
        // earlier creations add.
        for (const QueuedChange &c : everyKind())
            c.applyTo(b);
        QStringList names;
        for (const Todo &t : b.items)
            names << *t.name;
        // Task 1 is renamed in place, task 2 is deleted, and the two new tasks follow at the end.
        QCOMPARE(names, (QStringList{"写周报（改）", "读书", "散步"}));
        QCOMPARE(b.items[0].subtasks->first().content, QStringLiteral("提纲"));
        // The edit carried index 1, but the later reordering put task 1 at 3: the last change
        // wins.
        QCOMPARE(b.items[0].index, 3);
        QCOMPARE(b.items[1].index, 1);
        QCOMPARE(b.user->focusItemId, -1);
        // The award is added to the balance, 100 + 42, and does not replace it.
        QCOMPARE(b.user->points, 142);
        QCOMPARE(b.user->tips.size(), 1);
        QCOMPARE(b.user->userDescription, QStringLiteral("离线也能用"));
        QCOMPARE(b.rewardPools.size(), 1);
        QCOMPARE(b.rewardPools.first().id, 7); // the account's pool, its texts replaced
        QCOMPARE(b.rewardPools.first().rewards, (QStringList{"奶茶", "电影"}));
        QCOMPARE(b.rewardItems.size(), 1);
        QCOMPARE(b.rewardItems.first().id, -3);
        QStringList templates;
        for (const TodoTemplate &t : b.todoTemplates)
            templates << QStringLiteral("%1@%2").arg(t.name.value_or(QString())).arg(t.index.value_or(-1));
        // Template 8 is deleted and 9 renamed. The order {-4, 9} gives the new template index 0
        // and the other 1, while the list keeps its sequence: the order lives in the index and not
        // in the position.
        QCOMPARE(templates, (QStringList{"周报模板（改）@1", "晨间@0"}));

        // Shown twice (a fetch while the same changes still wait) changes nothing more but the
        // points, which the server will add each time it is sent: once here.
        MyDataResponse again = b;
        // Rows -1 to -4 are already there and must not be added twice, nor reset to how they were
        // created: task -1 was created with index 0 and has to keep the 1 it got later.
        for (const QueuedChange &c : everyKind())
            if (c.kind == Kind::CreateTodos || c.kind == Kind::CreateRewardItem || c.kind == Kind::AddTemplate)
                c.applyTo(again);
        QCOMPARE(again, b);
    }

    void changesNamingAnUnknownTaskLeaveTheAccountAlone() {
        const MyDataResponse before = account();
        // Each change is taken by value, so the list stays as it was. The account has tasks 1 and
        // 2 only, so 99 names none; the kinds not redirected are skipped.
        for (QueuedChange c : everyKind()) {
            if (c.kind == Kind::UpdateTodo)
                c.todos.first().id = 99;
            else if (c.kind == Kind::DeleteTodo)
                c.id = 99;
            else if (c.kind == Kind::UpdateIndex)
                c.indices = {{99, 1}};
            else
                continue;
            MyDataResponse b = before;
            c.applyTo(b);
            QCOMPARE(b, before);
        }
    }

    void serverIdsReplaceLocalOnesInLaterChanges() {
        QList<QueuedChange> changes = everyKind();
        QList<Kind> rewritten;
        // rewriteId tells whether it changed anything, so the list collects just the kinds that
        // referred to the task.
        for (QueuedChange &c : changes)
            if (c.rewriteId(-1, 501))
                rewritten << c.kind;
        QCOMPARE(rewritten, (QList<Kind>{Kind::SetFocus, Kind::UpdateIndex}));
        // A template made offline: the later changes that name it follow; its creation does not.
        QList<Kind> templates;
        for (QueuedChange &c : changes)
            if (c.rewriteId(-4, 604))
                templates << c.kind;
        QCOMPARE(templates, QList<Kind>{Kind::OrderTemplates});
        QCOMPARE(changes[13].ids, (QList<qint64>{604, 9}));
        QCOMPARE(changes[13].request().body, QByteArray("[604,9]"));
        // A copy is pointed at the offline template, because the edit in the list names server
        // template 9. The request path must follow the rewritten id.
        QueuedChange tmplEdit = changes[11];
        tmplEdit.tmpl.id = -4;
        QVERIFY(tmplEdit.namesLocalId());
        QVERIFY(tmplEdit.rewriteId(-4, 604));
        QCOMPARE(tmplEdit.request().path, QStringLiteral("/api/Template/604"));
        QueuedChange tmplDelete = changes[12];
        tmplDelete.id = -4;
        QVERIFY(tmplDelete.rewriteId(-4, 604));
        QCOMPARE(tmplDelete.request().path, QStringLiteral("/api/Template/604"));
        QCOMPARE(changes[3].id, 501);
        QCOMPARE(changes[3].request().body, QByteArray("501"));
        QCOMPARE(changes[4].indices, (QMap<qint64, qint64>{{1, 3}, {501, 1}}));
        // Both ids in the order are now the server's, so nothing is left to wait for.
        QVERIFY(!changes[4].namesLocalId());
        // The creation itself keeps its local ids: they say which rows the answer's ids are for.
        QCOMPARE(changes[0].todos.first().id, -1);

        QueuedChange edit = changes[1];
        edit.todos.first().id = -2;
        QVERIFY(edit.namesLocalId());
        QVERIFY(edit.rewriteId(-2, 502));
        QCOMPARE(edit.request().path, QStringLiteral("/FocusItem/502"));
        // The local id is gone after the first rewrite, so a second one finds nothing and leaves
        // 502 in place.
        QVERIFY(!edit.rewriteId(-2, 503));
    }

    void requestsAreTheOnesTheStoresSend_data() {
        // The row is a position in everyKind(), so the table must follow its order.
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("create") << 0 << QByteArray("POST") << QStringLiteral("/FocusItem/list");
        QTest::newRow("edit") << 1 << QByteArray("PUT") << QStringLiteral("/FocusItem/1");
        QTest::newRow("delete") << 2 << QByteArray("DELETE") << QStringLiteral("/FocusItem/2");
        QTest::newRow("focus") << 3 << QByteArray("POST") << QStringLiteral("/FocusItem/setfocus");
        QTest::newRow("order") << 4 << QByteArray("PUT") << QStringLiteral("/FocusItem/updateindex");
        QTest::newRow("points") << 5 << QByteArray("POST") << QStringLiteral("/Reward/points");
        QTest::newRow("tips") << 6 << QByteArray("POST") << QStringLiteral("/api/Tip");
        QTest::newRow("pool") << 7 << QByteArray("POST") << QStringLiteral("/Reward/pool");
        QTest::newRow("description") << 8 << QByteArray("POST") << QStringLiteral("/Login/updateuserdescription");
        QTest::newRow("prize") << 9 << QByteArray("POST") << QStringLiteral("/Reward");
        QTest::newRow("template") << 10 << QByteArray("POST") << QStringLiteral("/api/Template");
        QTest::newRow("template edit") << 11 << QByteArray("PUT") << QStringLiteral("/api/Template/9");
        QTest::newRow("template delete") << 12 << QByteArray("DELETE") << QStringLiteral("/api/Template/8");
        QTest::newRow("template order") << 13 << QByteArray("PUT") << QStringLiteral("/api/Template/reorder");
    }
    void requestsAreTheOnesTheStoresSend() {
        QFETCH(int, row);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        const QueuedChange::Request r = everyKind().at(row).request();
        QCOMPARE(r.method, method);
        QCOMPARE(r.path, path);
        // Deletions name their target in the path and send no body; the other kinds must have one.
        QCOMPARE(r.body.has_value(), method != "DELETE");
    }

    void anotherAccountsOrAnUnreadableFileChangesNothing() {
        InMemoryPreferencesStore store;
        Box box(&store);
        const QString mine = Outbox::accountKey(box.fx.server->baseUrl(), QStringLiteral("小明"));
        const QString fileKey = Outbox::storeKeyFor(mine);

        // Under this account's name, but written for another one.
        const QString foreign = Outbox::encode(QStringLiteral("someone-else"), -1, everyKind());
        store.setString(fileKey, foreign);
        ConsoleCapture console;
        // The owner line inside the text decides, not the name it is stored under.
        QVERIFY(!box.outbox().bindAccount(QStringLiteral("小明")));
        QVERIFY(console.contains(QStringLiteral("Ignored an outbox that belongs to another account")));
        QVERIFY(!box.outbox().isBound());
        // An unbound outbox takes no changes and gives no keys. Otherwise a new change would
        // overwrite the other account's waiting ones.
        QVERIFY(!box.outbox().enqueue(everyKind().at(5)));
        QCOMPARE(box.outbox().newKey(), QString());
        QCOMPARE(store.getString(fileKey), foreign);
        QCOMPARE(box.fx.sync.pendingCount(), 0);

        // The right owner this time, but with JSON that breaks off. The same box tries again, so
        // the first refusal must not have left it half bound.
        store.setString(fileKey, mine + QStringLiteral("\n{\"nextLocalId\":"));
        console.clear();
        QVERIFY(!box.outbox().bindAccount(QStringLiteral("小明")));
        QVERIFY(console.anyStartsWith(QStringLiteral("Ignored an outbox that could not be read: ")));
        QCOMPARE(store.getString(fileKey), mine + QStringLiteral("\n{\"nextLocalId\":"));
    }

    void eachAccountHasItsOwnQueueAndLocalIds() {
        InMemoryPreferencesStore store;
        Box box(&store);
        Outbox &outbox = box.outbox();
        QVERIFY(outbox.bindAccount(QStringLiteral("小明")));
        QCOMPARE(outbox.newLocalId(), -1);
        // make supplies the key and the time; the caller fills in only what the kind needs.
        QueuedChange award = outbox.make(Kind::AddPoints, QStringLiteral("获得积分：+5"));
        award.points = 5;
        QVERIFY(!award.key.isEmpty());
        QVERIFY(outbox.enqueue(award));
        QCOMPARE(box.fx.sync.pendingCount(), 1);

        // Binding another account swaps the queue and the pending count without an unbind in
        // between, and local ids start again at -1 because each account counts its own.
        QVERIFY(outbox.bindAccount(QStringLiteral("小红")));
        QVERIFY(outbox.changes().isEmpty());
        QCOMPARE(box.fx.sync.pendingCount(), 0);
        QCOMPARE(outbox.newLocalId(), -1);

        outbox.unbind();
        QVERIFY(outbox.bindAccount(QStringLiteral("小明")));
        QCOMPARE(outbox.changes().size(), 1);
        // The award was read back from the store, so its key and time must have survived too.
        QCOMPARE(outbox.changes().first(), award);
        // No queued change uses -1, but it was handed out before the award was saved, and the
        // counter stored with the award remembers it.
        QCOMPARE(outbox.newLocalId(), -2); // never given twice
        // The same user on another server is another account.
        QVERIFY(Outbox::accountKey(QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("小明")) !=
                Outbox::accountKey(QUrl(QStringLiteral("http://127.0.0.1:2")), QStringLiteral("小明")));
    }

    void theFileIsTheOwnersAlone() {
        QTemporaryDir dir;
        // The folder does not exist yet, so the store has to create it, and with it the folder's
        // permissions.
        const QString folder = dir.filePath(QStringLiteral("data/quillmere"));
        FileCacheStore store(folder);
        Box box(&store);
        QVERIFY(box.outbox().bindAccount(QStringLiteral("小明")));
        QueuedChange award = box.outbox().make(Kind::AddPoints, QStringLiteral("获得积分：+5"));
        award.points = 5;
        QVERIFY(box.outbox().enqueue(award));
        const QString path = store.pathFor(Outbox::storeKeyFor(box.outbox().account()));
        QVERIFY(QFile::exists(path));
        // Owner, group and others (the "user" bits repeat the owner's).
        const QFileDevice::Permissions modeBits(0x7077);
        QCOMPARE(QFileInfo(path).permissions() & modeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(QFileInfo(folder).permissions() & modeBits,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A second outbox over the same folder (the application started again) reads it back.
        Box again(&store);
        // The first box is still alive, so the second one can only know the change from the file.
        QVERIFY(again.outbox().bindAccount(QStringLiteral("小明")));
        QCOMPARE(again.outbox().changes(), box.outbox().changes());
    }
};

QTEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
