#pragma once
// The application's window over a real task server, for the tests of the screens the menu opens
// that show on the task tab (the tips editor and its card, the settings and the dashboard): an
// account with the day's finished tasks and a list longer than the window, and the steps between
// the tabs and those screens. Only tests that link the QML module include this.

#include "app_rig.h"
#include "menu_view_model.h"
#include "test_env.h"

#include <QtQuickTest/quicktest.h>

namespace quillmere::test {

struct TabUiFixture : WindowDriver {
    std::unique_ptr<IsolatedHome> home;
    ServerAppRig rig;

    // The account of "李小贴" at 16:40 on 2026-12-15: five tasks finished that day, twelve open,
    // and the window on its home screen.
    void openWithTheDaysTasks() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        home = std::make_unique<IsolatedHome>();
        QVERIFY(rig.start(QStringLiteral("李小贴")));
        rig.clock.set(DateTime::local(2026, 12, 15, 16, 40).toEpochMicros());
        QList<Todo> tasks;
        for (auto [hour, minute] : {std::pair{9, 5}, {9, 20}, {9, 45}, {14, 30}, {16, 10}}) {
            Todo t;
            t.name = QStringLiteral("✅ 已完成 %1:%2").arg(hour).arg(minute);
            t.status = 0;
            t.index = qint64(tasks.size());
            t.completeTime = DateTime::local(2026, 12, 15, hour, minute);
            tasks << t;
        }
        // Enough open tasks that the task list is longer than the window.
        for (int i = 0; i < 12; ++i) {
            Todo t;
            t.name = QStringLiteral("待办 %1").arg(i + 1);
            t.status = 0;
            t.index = qint64(tasks.size());
            tasks << t;
        }
        QVERIFY(sync(rig.todos()->createTodo(tasks)));
        sync(rig.todos()->fetchAllTodos());
        openRoot(rig);
    }

    static int cardIndexOf(const QString &screen) {
        const auto &cards = MenuViewModel::cardList();
        for (qsizetype i = 0; i < cards.size(); ++i)
            if (cards.at(i).screen == screen)
                return int(i);
        return -1;
    }
    void openFromMenu(const QString &screen) {
        QVERIFY(clickItem(window, QStringLiteral("tab2")));
        QTRY_VERIFY(item(QStringLiteral("menuView")));
        const int index = cardIndexOf(screen);
        QVERIFY(index >= 0);
        QMetaObject::invokeMethod(item(QStringLiteral("menuView")), "positionViewAtIndex", Q_ARG(int, index),
                                  Q_ARG(int, 0));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = item(QStringLiteral("menuCard%1").arg(index))));
        clickItem(window, findItem(card, QStringLiteral("cardAction")));
        QTRY_COMPARE(rig.navigator().top(), screen);
        settle();
    }
    void back(const QString &button) {
        rig.notices().dismiss(); // the back step would close a showing notice first
        QVERIFY(clickItem(window, button));
        QTRY_COMPARE(rig.navigator().depth(), 1);
        settle();
    }
    void showTaskTab() {
        QVERIFY(clickItem(window, QStringLiteral("tab0")));
        QTRY_VERIFY(item(QStringLiteral("dashboardCard")));
        settle();
    }
    // Types as an input method commits text.
    void type(const QString &text) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QGuiApplication::sendEvent(window->activeFocusItem(), &commit);
    }
    void clickField(const QString &name) {
        QQuickItem *field = item(name);
        QVERIFY(field);
        clickItem(window, field);
        QTRY_VERIFY(window->activeFocusItem());
    }
};

} // namespace quillmere::test
