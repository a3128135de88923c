// The application for the accessibility-tree test (atspi_names.py): the real window over a real
// task server with a logged-in account and two tasks, opening one view after another. It prints
// "ready <view>" once a view is on the screen and at rest, and goes on to the next when a line
// arrives on its standard input; "done" at the end. Its event loop keeps running meanwhile, so
// the screen reader's questions are answered.
#include "app_rig.h"
#include "controllers/todo_controller.h"
#include "support/navigator.h"
#include "support/screens.h"
#include "sync/sync_status.h"
#include "test_env.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {

Todo newTask(const QString &name, qint64 index) {
    Todo t;
    t.name = name;
    t.content = QStringLiteral("说明");
    t.status = 0;
    t.index = index;
    t.level = 1;
    t.color = QStringLiteral("4280391411");
    return t;
}

QObject *findPopup(AppRig &rig, const QString &name) {
    return rig.engine->rootObjects().constFirst()->findChild<QObject *>(name);
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    IsolatedHome home;
    ServerAppRig rig;
    if (!rig.start(QStringLiteral("读屏")))
        return 2;
    if (!sync(rig.todos()->createTodo({newTask(QStringLiteral("写周报"), 1), newTask(QStringLiteral("读书"), 2)})))
        return 2;
    sync(rig.todos()->fetchAllTodos());
    // Work waiting for an unreachable server and a change it refused: the home screen's marks are
    // read with the rest, and the screen of refused changes is one of the views.
    rig.app->sync()->setOffline(true);
    rig.app->sync()->setPendingCount(1);
    rig.app->sync()->addRefused({std::nullopt, QStringLiteral("编辑任务：读书"), QStringLiteral("任务已在其他设备上删除"),
                                 QDateTime(QDate(2026, 12, 14), QTime(2, 0), Qt::UTC)});
    WindowDriver driver;
    QQuickWindow *window = rig.loadRoot();
    if (!window)
        return 2;
    setWindow(window);
    window->requestActivate();
    if (!QTest::qWaitFor([&] { return driver.window = window, driver.item(QStringLiteral("homeView")) != nullptr; }, 20000))
        return 3;

    const qint64 taskId = rig.todos()->todos().items().constFirst()->id.value_or(-1);
    QObject *root = rig.engine->rootObjects().constFirst();
    // Each view: how to open it from the one before.
    const QList<std::pair<QString, std::function<bool()>>> views{
        {QStringLiteral("home"), [] { return true; }},
        {QStringLiteral("addSheet"),
         [&] {
             QObject *stack = window->findChild<QObject *>(QStringLiteral("stack"));
             QObject *current = stack ? stack->property("currentItem").value<QObject *>() : nullptr;
             if (!current || !QMetaObject::invokeMethod(current, "newTask"))
                 return false;
             return QTest::qWaitFor([&] {
                 QObject *sheet = findPopup(rig, QStringLiteral("addTodoSheet"));
                 return sheet && sheet->property("opened").toBool();
             });
         }},
        {QStringLiteral("focus"),
         [&] {
             if (QObject *sheet = findPopup(rig, QStringLiteral("addTodoSheet")))
                 QMetaObject::invokeMethod(sheet, "close");
             rig.navigator().push(Screens::FocusView, {{QStringLiteral("todoId"), taskId}});
             return QTest::qWaitFor([&] { return driver.item(QStringLiteral("focusView")) != nullptr; });
         }},
        {QStringLiteral("settings"),
         [&] {
             rig.navigator().back();
             rig.navigator().push(Screens::SettingView);
             return QTest::qWaitFor([&] { return rig.navigator().top() == Screens::SettingView; });
         }},
        {QStringLiteral("refused changes"),
         [&] {
             rig.navigator().back();
             rig.navigator().push(Screens::RefusedChangesView);
             return QTest::qWaitFor([&] { return driver.item(QStringLiteral("refusedChangesView")) != nullptr; });
         }},
    };
    Q_UNUSED(root);

    int next = 0;
    const auto showNext = [&] {
        if (next >= views.size()) {
            std::printf("done\n");
            std::fflush(stdout);
            app.quit();
            return;
        }
        const auto &[name, open] = views.at(next++);
        if (!open()) {
            std::printf("failed %s\n", qPrintable(name));
            std::fflush(stdout);
            app.exit(4);
            return;
        }
        driver.settle();
        driver.waitStill();
        std::printf("ready %s\n", qPrintable(name));
        std::fflush(stdout);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            app.exit(5); // the reader went away
            return;
        }
        showNext();
    });
    showNext();
    return app.exec();
}
