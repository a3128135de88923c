#pragma once
// The application's window over a real task server, for the tests of the menu tab and the
// screens its cards open (the date browser, the profile): an account with a history of finished
// tasks, and the steps to a card. Only tests that link the QML module include this.

#include "app_rig.h"
#include "test_env.h"

#include <QtQuickTest/quicktest.h>

namespace quillmere::test {

struct MenuUiFixture : WindowDriver {
    std::unique_ptr<IsolatedHome> home;
    ServerAppRig rig;

    // The account of "张小明": four tasks finished on 2026-12-03, -10 and -14 (one of them twenty
    // past midnight), one open, and the window on its home screen.
    void openWithTheHistory() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        home = std::make_unique<IsolatedHome>();
        // Today is 2026-12-14 (a Monday) on the rig's clock.
        QVERIFY(rig.start(QStringLiteral("张小明")));
        QList<Todo> tasks;
        auto add = [&tasks](const QString &name, std::optional<DateTime> done, const char *color) {
            Todo t;
            t.name = name;
            t.status = 0;
            t.index = qint64(tasks.size());
            t.color = QString::fromLatin1(color);
            t.completeTime = done;
            tasks << t;
        };
        add(QStringLiteral("📚 读完第三章"), DateTime::local(2026, 12, 14, 0, 20), "4280391411");
        add(QStringLiteral("🏃 晨跑五公里"), DateTime::local(2026, 12, 14, 7, 5), "4283215696");
        add(QStringLiteral("🧾 报销发票"), DateTime::local(2026, 12, 10, 16, 0), "4294198070");
        add(QStringLiteral("📞 给妈妈打电话"), DateTime::local(2026, 12, 3, 20, 0), "4288423856");
        add(QStringLiteral("还没开始的事"), std::nullopt, "4288585374");
        QVERIFY(sync(rig.todos()->createTodo(tasks)));
        sync(rig.todos()->fetchAllTodos());

        // The root shows the home screen of the logged-in account.
        openRoot(rig);
    }

    // The menu tab, scrolled so that card `index` is in view, and a click on its action pill.
    void pressCard(int index) {
        QQuickItem *menu = item(QStringLiteral("menuView"));
        QVERIFY(menu);
        QMetaObject::invokeMethod(menu, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0 /*Beginning*/));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = item(QStringLiteral("menuCard%1").arg(index))));
        QQuickItem *pill = findItem(card, QStringLiteral("cardAction"));
        QVERIFY(pill);
        clickItem(window, pill);
    }
    // The screen of card `index`, opened from the menu tab and settled.
    void openCard(int index, const QString &screen) {
        showMenuTab();
        pressCard(index);
        QTRY_COMPARE(rig.navigator().top(), screen);
        settle();
    }
    void showMenuTab() {
        QTRY_VERIFY(item(QStringLiteral("tab2")));
        QVERIFY(clickItem(window, QStringLiteral("tab2")));
        QTRY_VERIFY(item(QStringLiteral("menuView")));
        QVERIFY(QQuickTest::qWaitForPolish(window));
    }
    QObject *viewModelOf(const QString &page) {
        QQuickItem *i = item(page);
        return i ? i->property("viewModel").value<QObject *>() : nullptr;
    }
};

} // namespace quillmere::test
