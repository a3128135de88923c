// Drives the real QML against a real quillmere-server: registration, login, the home screen's
// sections, swipes, drag reorder and the row menu.
#include "app_rig.h"
#include "app_setup.h"
#include "controllers/auth_controller.h"
#include "controllers/todo_controller.h"
#include "settings/preferences_store.h"
#include "settings/app_settings.h"
#include "quick_items.h"
#include "store_fixture.h"
#include "sync.h"
#include "test_env.h"
#include "window_setting.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

class TestHomeUi : public QObject, public WindowDriver {
    Q_OBJECT

    IsolatedHome home;
    LocalTaskServer server;
    std::unique_ptr<FileCacheStore> cache; // the real cache file, in the isolated home
    std::unique_ptr<AppRig> rig;
    std::unique_ptr<StoreFixture> other; // the same account from another client

    QList<QQuickItem *> allItems(QQuickItem *root = nullptr) {
        return root ? test::allItems(root) : test::allItems(window);
    }
    // The last visible item of that name (the newest screen), else a hidden one.
    QQuickItem *find(QQuickItem *root, const QString &name) {
        QQuickItem *fallback = nullptr;
        for (QQuickItem *i : allItems(root)) {
            if (i->objectName() != name)
                continue;
            if (i->isVisible())
                fallback = i; // the last visible one: the newest screen
            else if (!fallback)
                fallback = i;
        }
        return fallback;
    }
    QQuickItem *overlayItem(const QString &name) { return item(name, Seen::Visible); }
    // The row menu and the sheets it opens have closed (while they fade, they still take the
    // clicks) and the rows have come to rest.
    void overlaysClosed() {
        for (const char *name : {"menuEdit", "editName", "addTodoText"})
            QTRY_VERIFY2(!overlayItem(QString::fromLatin1(name)), name);
        waitStill();
    }
    // Scrolls the task page so that the item is inside the window.
    void ensureVisible(QQuickItem *i) {
        QQuickItem *flick = item(QStringLiteral("taskFlick"));
        if (!flick || !i)
            return;
        const qreal y = i->mapToItem(flick, QPointF(0, 0)).y();
        if (y < 0 || y + i->height() > flick->height() - 80) {
            // Kept inside the content: a position past either end would spring back while the
            // click is on its way.
            const qreal top = flick->property("originY").toReal();
            const qreal bottom = top + flick->property("contentHeight").toReal() - flick->height();
            const qreal wanted = flick->property("contentY").toReal() + y - flick->height() / 3;
            flick->setProperty("contentY", std::clamp(wanted, top, std::max(top, bottom)));
        }
    }
    void click(QQuickItem *i) {
        QVERIFY(i);
        ensureVisible(i);
        // Positions are read only once the lists have laid themselves out again.
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(i));
    }
    void type(const QString &fieldName, const QString &text) {
        QQuickItem *field = item(fieldName + QStringLiteral("Input"));
        QVERIFY2(field, qPrintable(fieldName));
        field->forceActiveFocus();
        field->setProperty("text", text);
    }
    void drag(QPoint from, QPoint to, int steps = 12) { dragMouse(window, from, to, steps); }
    QStringList rowsIn(const QString &prefix) {
        QList<QQuickItem *> rows;
        for (QQuickItem *i : allItems())
            if (i->objectName().startsWith(prefix) && i->isVisible())
                rows << i;
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList out;
        for (QQuickItem *r : rows)
            out << r->objectName().mid(prefix.size());
        return out;
    }
    Todo newTodo(const QString &name, qint64 index, qint64 status = 0) {
        Todo t;
        t.name = name;
        t.content = QString();
        t.status = status;
        t.index = index;
        t.level = 1;
        t.color = QStringLiteral("4280391411");
        return t;
    }
    TodoController *appTodos() { return rig->todos(); }
    qint64 idOf(const QString &name) {
        for (const auto &t : appTodos()->todos().items())
            if (t->name == name)
                return *t->id;
        return -1;
    }

private slots:
    void initTestCase() {
        // No keychain here (the keychain has its own tests): fail fast instead of autolaunching one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        QVERIFY(server.start());
        // The app asks the server for today's account by the real clock.
        rig = std::make_unique<AppRig>();
        cache = std::make_unique<FileCacheStore>(FileCacheStore::defaultDirectory());
        rig->cacheStore = cache.get();
        rig->build(server.url(), /*systemClock=*/true);
        // Names count as the newest visible item, else a hidden one.
        counted = Seen::Any;
        openRootWindow(*rig);
    }

    void registerAndLogIn() {
        QTRY_VERIFY(item(QStringLiteral("loginView")));
        shot(QStringLiteral("login"));
        click(item(QStringLiteral("registerLink")));
        QTRY_VERIFY(item(QStringLiteral("registerView")));
        settle();
        type(QStringLiteral("userNameField"), QStringLiteral("小李"));
        type(QStringLiteral("passwordField"), QStringLiteral("secret-1"));
        type(QStringLiteral("confirmationField"), QStringLiteral("secret-2"));
        click(item(QStringLiteral("registerButton")));
        QTRY_VERIFY(item(QStringLiteral("fieldError")) && item(QStringLiteral("fieldError"))->isVisible());
        shot(QStringLiteral("register_mismatch"));
        type(QStringLiteral("confirmationField"), QStringLiteral("secret-1"));
        click(item(QStringLiteral("registerButton")));
        QTRY_COMPARE_WITH_TIMEOUT(rig->notices().title(), QStringLiteral("注册成功"), 5000);
        QCOMPARE(rig->navigator().top(), QStringLiteral("MyApp"));
        settle();

        type(QStringLiteral("userNameField"), QStringLiteral("小李"));
        type(QStringLiteral("passwordField"), QStringLiteral("secret-1"));
        click(item(QStringLiteral("loginButton")));
        // The root shows the home screen as soon as the session is held.
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("homeView")) && item(QStringLiteral("homeView"))->isVisible(), 5000);
        settle();
        QTRY_VERIFY(item(QStringLiteral("emptyNow")) && item(QStringLiteral("emptyNow"))->isVisible());

        other = std::make_unique<StoreFixture>(server.url());
        other->createStores();
        QVERIFY(sync(other->auth->login(QStringLiteral("小李"), QStringLiteral("secret-1"))));
    }

    void tasksFromTheServerFillTheSections() {
        QVERIFY(other);
        QVERIFY(sync(other->todos->createTodo({newTodo(QStringLiteral("📚 读书"), 1), newTodo(QStringLiteral("🏃 跑步"), 5),
                                               newTodo(QStringLiteral("写周报"), 3),
                                               newTodo(QStringLiteral("【计划】整理房间"), 2),
                                               newTodo(QStringLiteral("买菜"), 4), newTodo(QStringLiteral("修自行车"), 0, 1)})));
        Todo done = newTodo(QStringLiteral("✅ 回邮件"), 0);
        // The bundle carries only the tasks completed today, and the app asks for today by the real clock.
        done.completeTime = DateTime::local(QDate::currentDate(), 0);
        QVERIFY(sync(other->todos->createTodo({done})));
        // Pull to refresh with the mouse.
        QQuickItem *flick = item(QStringLiteral("taskFlick"));
        const QPoint top = centreOf(flick) - QPoint(0, flick->height() / 3);
        drag(top, top + QPoint(0, 300), 20);
        QTRY_COMPARE_WITH_TIMEOUT(appTodos()->todos().size(), 7, 5000);
        QTRY_COMPARE(rowsIn(QStringLiteral("nowRow_")).size(), 5);
        shot(QStringLiteral("home_loaded"));
        const QStringList now = rowsIn(QStringLiteral("nowRow_"));
        QCOMPARE(now.first(), QString::number(idOf(QStringLiteral("🏃 跑步"))));
        QCOMPARE(now.last(), QString::number(idOf(QStringLiteral("📚 读书"))));
        click(item(QStringLiteral("laterGroupHeader")));
        QTRY_COMPARE(rowsIn(QStringLiteral("laterRow_")).size(), 1);
        click(item(QStringLiteral("completedGroupHeader")));
        QTRY_COMPARE(rowsIn(QStringLiteral("completedRow_")).size(), 1);
        shot(QStringLiteral("home_sections"));
    }

    void leftSwipeMovesToLaterAtOnce() {
        const qint64 id = idOf(QStringLiteral("写周报"));
        QQuickItem *row = item(QStringLiteral("nowRow_%1").arg(id));
        QVERIFY(row);
        const QPoint c = centreOf(row);
        drag(c, c - QPoint(int(row->width() * 0.6), 0));
        QTRY_VERIFY(rowsIn(QStringLiteral("laterRow_")).contains(QString::number(id)));
        // The list lays out its changed rows before its next frame.
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QVERIFY(!rowsIn(QStringLiteral("nowRow_")).contains(QString::number(id)));
        // The server has it too.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     sync(other->todos->fetchAllTodos());
                                     const auto &items = other->todos->todos().items();
                                     return std::any_of(items.begin(), items.end(), [&](const auto &t) {
                                         return t->id == id && t->status == 1;
                                     });
                                 })(),
                                 5000);

        // A left swipe on the later row brings it back.
        QQuickItem *laterRow = item(QStringLiteral("laterRow_%1").arg(id));
        const QPoint lc = centreOf(laterRow);
        drag(lc, lc - QPoint(int(laterRow->width() * 0.6), 0));
        QTRY_VERIFY(rowsIn(QStringLiteral("nowRow_")).contains(QString::number(id)));
    }

    void dragBottomRowToTop() {
        QQuickItem *flick = item(QStringLiteral("taskFlick"));
        flick->setProperty("contentY", flick->property("originY"));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        waitStill();
        const QStringList before = rowsIn(QStringLiteral("nowRow_"));
        QCOMPARE(before.size(), 5);
        QQuickItem *bottom = item(QStringLiteral("nowRow_") + before.last());
        QQuickItem *handle = find(bottom, QStringLiteral("dragHandle"));
        QVERIFY(handle);
        const QPoint from = centreOf(handle);
        QQuickItem *topRow = item(QStringLiteral("nowRow_") + before.first());
        drag(from, QPoint(from.x(), centreOf(topRow).y() - 10), 16);
        QTRY_COMPARE(rowsIn(QStringLiteral("nowRow_")).first(), before.last());
        // The server received 4..0 from the top, the moved task getting 4.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     sync(other->todos->fetchAllTodos());
                                     QMap<qint64, qint64> indices;
                                     for (const auto &t : other->todos->todos().items())
                                         indices.insert(*t->id, t->index.value_or(-1));
                                     const QStringList order{before.last(), before.at(0), before.at(1), before.at(2),
                                                             before.at(3)};
                                     for (int i = 0; i < 5; ++i)
                                         if (indices.value(order.at(i).toLongLong()) != 4 - i)
                                             return false;
                                     return true;
                                 })(),
                                 5000);
    }

    void rightSwipeCompletesThroughTheRating() {
        const qint64 id = idOf(QStringLiteral("📚 读书"));
        QQuickItem *row = item(QStringLiteral("nowRow_%1").arg(id));
        QVERIFY(row);
        ensureVisible(row);
        const QPoint c = centreOf(row);
        drag(c, c + QPoint(int(row->width() * 0.6), 0));
        QTRY_VERIFY(overlayItem(QStringLiteral("levelButton3")));
        waitStill(); // the dialog's entrance
        click(overlayItem(QStringLiteral("levelButton3")));
        shot(QStringLiteral("rating_dialog"));
        click(overlayItem(QStringLiteral("submitButton")));
        // The count-up shows for a few seconds only: looked for first, before the slower checks
        // of the server below, which under load can outlast it.
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("pointAnimationOverlay"), Seen::Visible), 10000);
        shotAsIs(QStringLiteral("completed_with_overlay"));
        // The row leaves "现在做" and shows among the completed tasks with its time.
        QTRY_VERIFY_WITH_TIMEOUT(!rowsIn(QStringLiteral("nowRow_")).contains(QString::number(id)), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rowsIn(QStringLiteral("completedRow_")).contains(QString::number(id)), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (const Todo &t : sync(other->todos->getCompletedTodos()))
                                         if (t.id == id)
                                             return t.completeTime.has_value() && t.level == 3;
                                     return false;
                                 })(),
                                 5000);
        QVERIFY(other->todos->points() >= 0);
        // The count-up and the confetti run out.
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("pointAnimationOverlay"), Seen::Visible) &&
                                     !item(QStringLiteral("confettiView"), Seen::Visible),
                                 15000);
    }

    void menuReachesTheServer() {
        const qint64 id = idOf(QStringLiteral("买菜"));
        auto openMenu = [&] {
            QQuickItem *row = item(QStringLiteral("nowRow_%1").arg(id));
            click(find(row, QStringLiteral("menuButton")));
            QTRY_VERIFY(overlayItem(QStringLiteral("menuEdit")));
        };
        // Save as template: a green notice at once, and the template on the server.
        openMenu();
        shot(QStringLiteral("row_menu"));
        click(overlayItem(QStringLiteral("menuTemplate")));
        // "成功" once the server has stored it.
        QTRY_COMPARE_WITH_TIMEOUT(rig->notices().title(), QStringLiteral("成功"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     sync(other->templates->loadTemplates());
                                     return other->templates->templates().size() == 1;
                                 })(),
                                 5000);
        QCOMPARE(other->templates->templates().at(0)->name, QStringLiteral("买菜"));

        // Edit: new name and colour.
        overlaysClosed();
        openMenu();
        click(overlayItem(QStringLiteral("menuEdit")));
        QTRY_VERIFY(overlayItem(QStringLiteral("editName")));
        waitStill(); // the sheet's entrance
        overlayItem(QStringLiteral("editName"))->setProperty("text", QStringLiteral("🥬 买菜和水果"));
        shot(QStringLiteral("edit_sheet"));
        click(overlayItem(QStringLiteral("saveEdit")));
        QTRY_COMPARE_WITH_TIMEOUT(appTodos()->todos().at(appTodos()->todos().indexWhere([&](const Todo &t) {
                                      return t.id == id;
                                  }))->name,
                                  QStringLiteral("🥬 买菜和水果"), 5000);

        // Move to later.
        overlaysClosed();
        openMenu();
        click(overlayItem(QStringLiteral("menuLater")));
        QTRY_VERIFY_WITH_TIMEOUT(rowsIn(QStringLiteral("laterRow_")).contains(QString::number(id)), 5000);

        // Delete, from the later group.
        overlaysClosed();
        QQuickItem *row = item(QStringLiteral("laterRow_%1").arg(id));
        click(find(row, QStringLiteral("menuButton")));
        QTRY_VERIFY(overlayItem(QStringLiteral("menuDelete")));
        QVERIFY(!overlayItem(QStringLiteral("menuLater"))); // not for a task that is already later
        click(overlayItem(QStringLiteral("menuDelete")));
        QTRY_COMPARE_WITH_TIMEOUT(idOf(QStringLiteral("🥬 买菜和水果")), -1, 5000);
        sync(rig->app->undo()->commitPending()); // sent once "撤销" is no longer offered
        sync(other->todos->fetchAllTodos());
        for (const auto &t : other->todos->todos().items())
            QVERIFY(t->id != id);
    }

    void addButtonAddsTasks() {
        // The sheet is built the first time the button is pressed (once the row menu of the
        // previous case has faded out: while it fades, it still takes the clicks).
        QTRY_VERIFY(!overlayItem(QStringLiteral("menuDelete")));
        click(item(QStringLiteral("addButton")));
        QTRY_VERIFY(overlayItem(QStringLiteral("addTodoText")));
        waitStill(); // the sheet's entrance
        overlayItem(QStringLiteral("addTodoText"))->setProperty("text", QStringLiteral("洗衣服\n倒垃圾"));
        click(overlayItem(QStringLiteral("addTodoConfirm")));
        // No chat-completion service is set up here: the tasks are added as typed, and a notice
        // says how to set one up.
        QTRY_COMPARE_WITH_TIMEOUT(rig->notices().title(), QStringLiteral("AI 服务未设置"), 5000);
        QCOMPARE(rig->notices().text(), QStringLiteral("在 设置 → AI 服务 中填写地址、模型和密钥"));
        QTRY_VERIFY_WITH_TIMEOUT(idOf(QStringLiteral("洗衣服")) > 0 && idOf(QStringLiteral("倒垃圾")) > 0, 5000);
        QTRY_VERIFY(rowsIn(QStringLiteral("nowRow_")).contains(QString::number(idOf(QStringLiteral("倒垃圾")))));
        QTRY_VERIFY(!overlayItem(QStringLiteral("addTodoText")));
        sync(other->todos->fetchAllTodos());
        const QStringList names = other->todoNames();
        QVERIFY(names.contains(QStringLiteral("洗衣服")) && names.contains(QStringLiteral("倒垃圾")));
    }

    void aLongListKeepsItsPlace() {
        QList<Todo> many;
        for (int i = 0; i < 30; ++i)
            many << newTodo(QStringLiteral("长列表 %1").arg(i, 2, 10, QLatin1Char('0')), 100 + i);
        QVERIFY(sync(other->todos->createTodo(many)));
        sync(appTodos()->fetchAllTodos());
        QTRY_VERIFY(idOf(QStringLiteral("长列表 00")) > 0);
        QQuickItem *flick = item(QStringLiteral("taskFlick"));
        // Far down the list, then a row in view swiped to "later".
        const qreal top = flick->property("originY").toReal();
        flick->setProperty("contentY", top + 1400);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        waitStill();
        const qreal before = flick->property("contentY").toReal();
        QVERIFY(before > top + 1000);
        QQuickItem *row = nullptr;
        for (const QString &id : rowsIn(QStringLiteral("nowRow_"))) {
            QQuickItem *candidate = item(QStringLiteral("nowRow_") + id);
            const qreal y = candidate->mapToItem(flick, QPointF(0, 0)).y();
            if (y > flick->height() / 3 && y < flick->height() * 2 / 3) {
                row = candidate;
                break;
            }
        }
        QVERIFY(row);
        const QString swiped = row->objectName().mid(QStringLiteral("nowRow_").size());
        const QPoint c = centreOf(row);
        drag(c, c - QPoint(int(row->width() * 0.6), 0));
        QTRY_VERIFY(!rowsIn(QStringLiteral("nowRow_")).contains(swiped));
        // The server's answer is applied too.
        QVERIFY(rig->network.waitAnswered());
        QVERIFY(QQuickTest::qWaitForPolish(window));
        waitStill();
        QCOMPARE(flick->property("contentY").toReal(), before);
        shot(QStringLiteral("long_list_after_swipe"));
        // A fetch that brings the same tasks again keeps the place as well.
        sync(appTodos()->fetchAllTodos());
        QVERIFY(QQuickTest::qWaitForPolish(window));
        waitStill();
        QCOMPARE(flick->property("contentY").toReal(), before);
    }

    void aSecondAccountNeverSeesTheFirstAccountsTasks() {
        // What the first user leaves behind when their session could not be kept (no keychain):
        // the cache of their account.
        const QString cachePath = FileCacheStore(FileCacheStore::defaultDirectory()).pathFor(TodoController::kCacheKey);
        QFile cacheFile(cachePath);
        QVERIFY(cacheFile.open(QIODevice::ReadOnly));
        const QByteArray firstCache = cacheFile.readAll();
        cacheFile.close();
        QVERIFY(firstCache.contains("长列表"));
        sync(rig->auth()->logout());
        QTRY_VERIFY(item(QStringLiteral("loginView")) && item(QStringLiteral("loginView"))->isVisible());
        settle();
        QVERIFY(cacheFile.open(QIODevice::WriteOnly));
        cacheFile.write(firstCache);
        cacheFile.close();
        QVERIFY(sync(other->auth->registerUser(QStringLiteral("小王"), QStringLiteral("secret-2"))));

        // Every frame drawn from here on is checked for rows.
        int framesWithRows = 0;
        int homeFrames = 0;
        const auto watch = connect(window, &QQuickWindow::afterAnimating, this, [&] {
            QQuickItem *homeView = item(QStringLiteral("homeView"));
            if (!homeView || !homeView->isVisible())
                return;
            ++homeFrames;
            if (!rowsIn(QStringLiteral("nowRow_")).isEmpty())
                ++framesWithRows;
        });
        type(QStringLiteral("userNameField"), QStringLiteral("小王"));
        type(QStringLiteral("passwordField"), QStringLiteral("secret-2"));
        click(item(QStringLiteral("loginButton")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("homeView")) && item(QStringLiteral("homeView"))->isVisible(), 5000);
        shot(QStringLiteral("second_account_first_frame"));
        QTRY_VERIFY(item(QStringLiteral("emptyNow")) && item(QStringLiteral("emptyNow"))->isVisible());
        QTest::qWait(500); // room for a late frame with rows, were one on its way
        disconnect(watch);
        QVERIFY(homeFrames > 0);
        QCOMPARE(framesWithRows, 0);
        QCOMPARE(appTodos()->todos().size(), 0);
        QCOMPARE(appTodos()->currentUser()->name, QStringLiteral("小王"));
    }

    void cleanupTestCase() {
        other.reset();
        rig.reset();
        cache.reset();
    }
};

QTEST_MAIN(TestHomeUi)
#include "tst_home_ui.moc"
