// "撤销" after a delete, in the real window against a real task server: every kind of record that
// can be deleted leaves at once and comes back in its place, with its id, as another client of
// the same account reads the server; a delete nobody takes back reaches the server when the
// offer ends; quitting meanwhile leaves a known state.
#include "app_rig.h"
#include "controllers/auth_controller.h"
#include "controllers/reward_controller.h"
#include "controllers/todo_controller.h"
#include "controllers/todo_template_controller.h"
#include "focus_view_model.h"
#include "inventory_view_model.h"
#include "quick_items.h"
#include "reward_pool_view_model.h"
#include "store_fixture.h"
#include "support/undo_center.h"
#include "sync.h"
#include "template_view_model.h"
#include "tip_edit_view_model.h"
#include "todo_row_actions.h"
#include "user_info_view_model.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QString kUser = u"小周"_qs;
const QString kPassword = (u"pw-"_qs + kUser).leftJustified(8, u'*');

// The stores of one client.
struct Client {
    TodoController *todos;
    RewardController *rewards;
    TodoTemplateController *templates;
};

QString idName(const std::optional<qint64> &id, const std::optional<QString> &name) {
    return QString::number(id.value_or(-1)) + u' ' + name.value_or(QString());
}

Todo newTodo(const QString &name, qint64 index) {
    Todo t;
    t.name = name;
    t.content = QString();
    t.status = Todo::Now;
    t.index = index;
    t.level = 1;
    return t;
}

// The task whose steps the step rows delete.
const QString kStepsTask = u"整理书桌"_qs;

TodoPtr taskNamed(TodoController *todos, const QString &name) {
    for (const TodoPtr &t : todos->todos().items())
        if (t->name == name)
            return t;
    return nullptr;
}

// Each kind: the records as a client shows them, in order (with the server's ids where it
// numbers them), and the delete of the second one through its screen's view model.
struct Kind {
    std::function<QStringList(const Client &)> listing;
    std::function<void(const ScreenServices &)> deleteSecond;
};

QMap<QString, Kind> kinds() {
    QMap<QString, Kind> k;
    k[u"task"_qs] = {[](const Client &c) {
                         QStringList out;
                         for (const auto &t : c.todos->todos().items())
                             out << idName(t->id, t->name);
                         return out;
                     },
                     [](const ScreenServices &s) {
                         TodoRowActions actions(s);
                         actions.deleteTodo(*s.todos->todos().at(1)->id);
                     }};
    k[u"step"_qs] = {[](const Client &c) {
                         QStringList out;
                         const TodoPtr t = taskNamed(c.todos, kStepsTask);
                         if (t && t->subtasks)
                             for (const Subtask &step : *t->subtasks)
                                 out << idName(step.id, step.content);
                         return out;
                     },
                     [](const ScreenServices &s) {
                         ScreenServices noScreen = s; // the view model alone, not the window's session
                         noScreen.navigator = nullptr;
                         FocusViewModel focus(noScreen);
                         focus.setTodoId(*taskNamed(s.todos, kStepsTask)->id);
                         focus.deleteStep(1);
                         // The offer comes once the server has the shorter list.
                         QTRY_VERIFY(s.undo->pending());
                     }};
    k[u"template"_qs] = {[](const Client &c) {
                             QStringList out;
                             for (const auto &t : c.templates->templates().items())
                                 out << idName(t->id, t->name);
                             return out;
                         },
                         [](const ScreenServices &s) { TemplateViewModel(s).deleteTemplate(1); }};
    k[u"tip"_qs] = {[](const Client &c) {
                        QStringList out;
                        for (const auto &t : c.todos->tips().items())
                            out << t->content.value_or(QString());
                        return out;
                    },
                    [](const ScreenServices &s) {
                        TipEditViewModel tips(s);
                        tips.deleteTip(1);
                        QTRY_VERIFY(s.undo->pending());
                    }};
    k[u"pool line"_qs] = {[](const Client &c) { return c.rewards->poolRewards(); },
                          [](const ScreenServices &s) {
                              RewardPoolViewModel pool(s);
                              pool.removeLine(1);
                              QTRY_VERIFY(s.undo->pending());
                          }};
    k[u"inventory item"_qs] = {[](const Client &c) {
                                   QStringList out;
                                   for (const auto &r : c.rewards->rewardItems().items())
                                       out << idName(r->id, r->name);
                                   return out;
                               },
                               [](const ScreenServices &s) {
                                   InventoryViewModel inventory(s);
                                   inventory.deleteReward(1);
                               }};
    return k;
}

} // namespace

class TestUndoUi : public QObject, WindowDriver {
    Q_OBJECT

    ServerAppRig rig;
    std::unique_ptr<StoreFixture> other; // the same account from another client

    Client app() const { return {rig.todos(), rig.rewards(), rig.templates()}; }
    Client second() const { return {other->todos, other->rewards, other->templates}; }
    UndoCenter &undo() { return *rig.app->undo(); }
    // What the server holds, as the other client reads it.
    QStringList onServer(const Kind &kind) {
        sync(other->todos->fetchAllTodos());
        return kind.listing(second());
    }
    qint64 newTask(const QString &name) {
        const auto made = sync(rig.todos()->createTodos({newTodo(name, 100)}));
        return made ? *made->first()->id : -1;
    }
    bool taskOnServer(qint64 id) {
        sync(other->todos->fetchAllTodos());
        return other->todos->todos().indexOfId(std::optional<qint64>(id)) >= 0;
    }

private slots:
    void initTestCase() {
        QVERIFY(rig.start(kUser));
        // Three of each kind, made through the stores.
        QVERIFY(sync(rig.todos()->createTodo({newTodo(u"买菜"_qs, 1), newTodo(u"洗衣服"_qs, 2), newTodo(u"倒垃圾"_qs, 3)})));
        Todo steps = newTodo(kStepsTask, 4);
        QList<Subtask> list;
        for (const QString &text : {u"清空桌面"_qs, u"擦桌子"_qs, u"摆好书"_qs}) {
            Subtask s;
            s.content = text;
            list << s;
        }
        steps.subtasks = list;
        QVERIFY(sync(rig.todos()->createTodo({steps})));
        for (const QString &name : {u"晨读"_qs, u"跑步"_qs, u"喝水"_qs}) {
            TodoTemplate t;
            t.name = name;
            QVERIFY(sync(rig.templates()->addTemplate(t)));
        }
        QVERIFY(sync(rig.rewards()->setTips({Tip{u"先做五分钟"_qs, u"好"_qs}, Tip{u"把手机放远"_qs, u"好"_qs},
                                              Tip{u"喝口水"_qs, u"好"_qs}})));
        QVERIFY(sync(rig.rewards()->createOrUpdateRewardPool({u"奶茶"_qs, u"电影"_qs, u"散步"_qs})));
        for (const QString &name : {u"奶茶"_qs, u"电影"_qs, u"散步"_qs})
            QVERIFY(sync(rig.rewards()->createRewardItem(name)));
        sync(rig.todos()->fetchAllTodos());

        other = std::make_unique<StoreFixture>(rig.taskServer.url());
        other->createStores();
        QVERIFY(sync(other->auth->login(kUser, kPassword)));
        openRoot(rig);
    }

    // Deleted, then "撤销" pressed on the notice: back in its place on screen and on the server,
    // with its id.
    void undoPutsItBackInItsPlace_data() {
        QTest::addColumn<QString>("kind");
        for (const QString &name : kinds().keys())
            QTest::newRow(qPrintable(name)) << name;
    }
    void undoPutsItBackInItsPlace() {
        QFETCH(QString, kind);
        const Kind k = kinds().value(kind);
        sync(rig.todos()->fetchAllTodos());
        const QStringList before = k.listing(app());
        QVERIFY(before.size() >= 3);
        const QStringList serverBefore = onServer(k);
        QCOMPARE(serverBefore.size(), before.size());

        k.deleteSecond(rig.app->screens());
        QStringList without = before;
        without.removeAt(1);
        QTRY_COMPARE(k.listing(app()), without);
        QVERIFY(undo().pending());
        QCOMPARE(rig.notices().actionText(), UndoCenter::kActionText);

        // A real press on the notice's button; a second press finds no button.
        click(u"noticeAction"_qs);
        QVERIFY(!undo().pending());
        QTRY_COMPARE(k.listing(app()), before);
        QTRY_VERIFY(!item(u"noticeAction"_qs));
        QVERIFY(rig.network.waitAnswered());
        QCOMPARE(onServer(k), serverBefore);
        QVERIFY(!undo().undo());
    }

    // A double press on "撤销" takes the delete back once, and its second press does not reach
    // the tab bar under the notice.
    void doublePressOnTheButtonActsOnce() {
        const QStringList before = kinds().value(u"task"_qs).listing(app());
        QQuickItem *tabs = item(u"tabBar"_qs);
        QVERIFY(tabs);
        const int tab = tabs->property("currentIndex").toInt();
        kinds().value(u"task"_qs).deleteSecond(rig.app->screens());
        QTRY_VERIFY(item(u"noticeAction"_qs));
        doublePress(u"noticeAction"_qs);
        QTRY_COMPARE(kinds().value(u"task"_qs).listing(app()), before);
        QCOMPARE(tabs->property("currentIndex").toInt(), tab);
        QVERIFY(!undo().pending());
    }

    // The notice with its button, in both palettes.
    void noticeLooksRightInBothPalettes() {
        for (const bool dark : {false, true}) {
            QGuiApplication::setPalette(desktopPalette(dark));
            kinds().value(u"task"_qs).deleteSecond(rig.app->screens());
            QTRY_VERIFY(item(u"noticeAction"_qs));
            shot(dark ? u"undo_notice_dark"_qs : u"undo_notice_light"_qs);
            QVERIFY(undo().undo());
        }
        QGuiApplication::setPalette(desktopPalette(false));
    }

    // The button is reached with Tab and pressed with Space; it is named for screen readers.
    void keyboardReachesTheButton() {
        const QStringList before = kinds().value(u"task"_qs).listing(app());
        kinds().value(u"task"_qs).deleteSecond(rig.app->screens());
        QTRY_VERIFY(item(u"noticeAction"_qs));
        QAccessibleInterface *named = QAccessible::queryAccessibleInterface(item(u"noticeAction"_qs));
        QVERIFY(named);
        QCOMPARE(named->role(), QAccessible::Button);
        QCOMPARE(named->text(QAccessible::Name), UndoCenter::kActionText);
        bool reached = false;
        for (int i = 0; i < 80 && !reached; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            reached = window->activeFocusItem() && window->activeFocusItem()->objectName() == u"noticeAction";
        }
        QVERIFY(reached);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(kinds().value(u"task"_qs).listing(app()), before);
        QVERIFY(!undo().pending());
    }

    // Nobody takes it back: the server deletes it when the offer ends, and only then.
    void deleteReachesTheServerWhenTheOfferEnds() {
        const qint64 id = newTask(u"退订报纸"_qs);
        QVERIFY(id > 0);
        undo().setDelay(300);
        const auto restore = qScopeGuard([this] { undo().setDelay(UndoCenter::kDelayMs); });
        TodoRowActions(rig.app->screens()).deleteTodo(id);
        QVERIFY(taskOnServer(id)); // kept while "撤销" is offered
        QTRY_VERIFY(!undo().pending());
        QTRY_VERIFY(!item(u"noticeAction"_qs));
        QVERIFY(rig.network.waitAnswered());
        QVERIFY(!taskOnServer(id));
        QVERIFY(rig.todos()->todos().indexOfId(std::optional<qint64>(id)) < 0);
    }

    // A second delete ends the first one's offer: the first is deleted, the button takes back
    // only the second. A double press on a row's delete acts once.
    void aSecondDeleteMakesTheFirstFinal() {
        const qint64 first = newTask(u"交水费"_qs);
        const qint64 second = newTask(u"买电池"_qs);
        TodoRowActions actions(rig.app->screens());
        actions.deleteTodo(first);
        actions.deleteTodo(first); // the row is gone already
        actions.deleteTodo(second);
        QVERIFY(rig.network.waitAnswered());
        QVERIFY(!taskOnServer(first));
        QVERIFY(taskOnServer(second));
        click(u"noticeAction"_qs);
        QTRY_VERIFY(rig.todos()->todos().indexOfId(std::optional<qint64>(second)) >= 0);
        QVERIFY(rig.todos()->todos().indexOfId(std::optional<qint64>(first)) < 0);
        QVERIFY(taskOnServer(second));
    }

    // The window closes while "撤销" is offered: on quit the delete is made (settle); a root that
    // goes without settling leaves the task on the server, where the next start shows it.
    void quittingMeanwhileLeavesAKnownState_data() {
        QTest::addColumn<bool>("settle");
        QTest::newRow("quit: the delete is made") << true;
        QTest::newRow("gone without settling: the task stays") << false;
    }
    void quittingMeanwhileLeavesAKnownState() {
        QFETCH(bool, settle);
        const qint64 id = newTask(u"寄快递"_qs);
        {
            AppRig quitting;
            quitting.build(rig.taskServer.url());
            QVERIFY(sync(quitting.auth()->login(kUser, kPassword)));
            sync(quitting.todos()->fetchAllTodos());
            TodoRowActions(quitting.app->screens()).deleteTodo(id);
            QVERIFY(quitting.app->undo()->pending());
            if (settle)
                QVERIFY(quitting.app->undo()->settle(UndoCenter::kQuitLimitMs));
        }
        QCOMPARE(taskOnServer(id), !settle);
    }

    // Logging out while "撤销" is offered sends the delete first, while the session can.
    void loggingOutMeanwhileMakesTheDelete() {
        const qint64 id = newTask(u"还书"_qs);
        AppRig leaving;
        leaving.build(rig.taskServer.url());
        QVERIFY(sync(leaving.auth()->login(kUser, kPassword)));
        sync(leaving.todos()->fetchAllTodos());
        TodoRowActions(leaving.app->screens()).deleteTodo(id);
        QVERIFY(leaving.app->undo()->pending());
        UserInfoViewModel(leaving.app->screens()).logout();
        QTRY_VERIFY(!leaving.auth()->isLoggedIn());
        QVERIFY(!leaving.app->undo()->pending());
        QVERIFY(!taskOnServer(id));
    }

    void cleanupTestCase() {
        other.reset();
        rig.engine.reset();
    }
};

QTEST_MAIN(TestUndoUi)
#include "tst_undo_ui.moc"
