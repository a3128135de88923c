// The shared pieces of the screens without pixels: the guard that defers a coroutine's work
// to a view model that may have gone.
#include "screen_guard.h"

#include <QtTest>

using namespace quillmere;

class TestComponents : public QObject {
    Q_OBJECT

private slots:
    // Work a coroutine defers runs after the caller has returned, on the view model that still
    // exists then, and not at all once it has gone.
    void screenGuardDefersAndDrops() {
        auto *model = new QObject;
        ScreenGuard<QObject> guard(model);
        QVERIFY(guard);
        QList<QObject *> ranOn;
        guard.later([&ranOn](QObject *m) { ranOn << m; });
        QVERIFY(ranOn.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(ranOn, QList<QObject *>{model});

        guard.later([&ranOn](QObject *m) { ranOn << m; });
        delete model;
        QVERIFY(!guard);
        QCoreApplication::processEvents();
        QCOMPARE(ranOn.size(), 1);
        guard.later([&ranOn](QObject *m) { ranOn << m; }); // gone already: nothing queued
        QCoreApplication::processEvents();
        QCOMPARE(ranOn.size(), 1);
    }
};

QTEST_MAIN(TestComponents)
#include "tst_components.moc"
