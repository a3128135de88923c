// The rules behind the root without pixels: refreshing on return to the foreground, and work
// that waits for the window's next frame.
#include "app_root_state.h"
#include "screen_rules_fixture.h"
#include "sync.h"
#include "window_frame_scheduler.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Counts the frame requests and runs them when told.
class ManualFrames final : public FrameScheduler {
public:
    void afterNextFrame(std::function<void()> work) override { pending.append(std::move(work)); }
    void drawFrame() {
        const auto work = std::exchange(pending, {});
        for (const auto &w : work)
            w();
    }
    QList<std::function<void()>> pending;
};

} // namespace

class TestRootRules : public QObject, ScreenRulesFixture {
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void foregroundRefreshNeedsSixtySeconds_data() {
        QTest::addColumn<QList<qint64>>("returnsAfterMs"); // successive returns to the foreground
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("fetches");
        QTest::newRow("59.9 s") << QList<qint64>{59'900} << true << 0;
        QTest::newRow("60 s") << QList<qint64>{60'000} << true << 1;
        QTest::newRow("quick returns restart the count") << QList<qint64>{50'000, 50'000, 50'000} << true << 0;
        QTest::newRow("a quick return then a slow one") << QList<qint64>{10'000, 61'000} << true << 1;
        QTest::newRow("on the login screen: nothing to refresh") << QList<qint64>{60'000} << false << 0;
    }

    void foregroundRefreshNeedsSixtySeconds() {
        QFETCH(QList<qint64>, returnsAfterMs);
        QFETCH(bool, loggedIn);
        QFETCH(int, fetches);
        if (loggedIn) {
            QVERIFY(sync(fx->auth->login(QStringLiteral("good"), QStringLiteral("pw"))));
            server->clearRequests();
        }
        ManualFrames frames;
        AppRootState root(fx->auth, fx->todos, &fx->clock, &frames);
        for (const qint64 ms : returnsAfterMs) {
            fx->clock.advanceMillis(ms);
            root.onApplicationStateChanged(Qt::ApplicationActive);
        }
        QTest::qWait(200); // room for the fetches, and for no more
        QCOMPARE(int(server->requests().size()), fetches);
    }

    void otherLifecycleStatesDoNotCount() {
        ManualFrames frames;
        AppRootState root(fx->auth, fx->todos, &fx->clock, &frames);
        const DateTime start = root.lastResumeTime();
        fx->clock.advanceMillis(120'000);
        root.onApplicationStateChanged(Qt::ApplicationInactive);
        root.onApplicationStateChanged(Qt::ApplicationHidden);
        QCOMPARE(root.lastResumeTime(), start);
        QTest::qWait(100); // room for a request, were one on its way
        QVERIFY(server->requests().isEmpty());
    }

    void afterFrameLoadShowsCacheThenFetches() {
        ManualFrames frames;
        AppRootState root(fx->auth, fx->todos, &fx->clock, &frames);
        QVERIFY(sync(fx->auth->login(QStringLiteral("good"), QStringLiteral("pw"))));
        server->clearRequests();
        fx->cache.setString(QStringLiteral("todo_data"),
                            TodoController::encodeCache(fx->auth->sessionKey(),
                                                        QByteArray(kBundle).replace(R"("items":[])",
                                                                                    R"("items":[{"id":5,"status":0}])")));
        root.scheduleAfterFrameLoad();
        QCOMPARE(fx->todos->todos().size(), 0); // nothing before the frame
        frames.drawFrame();
        QTRY_COMPARE(fx->todos->todos().size(), 1); // the cached task
        QTRY_COMPARE(server->requests().size(), 1); // then the server's account
        QTRY_COMPARE(fx->todos->todos().size(), 0);
    }

    void windowWorkRunsOnceAfterTheNextFrame() {
        QQuickWindow window;
        WindowFrameScheduler frames;
        frames.setWindow(&window);
        int runs = 0;
        frames.afterNextFrame([&] { ++runs; });
        QTest::qWait(20); // room for a run, were one to come without a frame
        QCOMPARE(runs, 0); // no frame yet
        // Two frames swapped before this thread serves its queue, then a later one.
        emit window.frameSwapped();
        emit window.frameSwapped();
        QTRY_COMPARE(runs, 1);
        emit window.frameSwapped();
        QTest::qWait(20); // room for a second run, were one to come
        QCOMPARE(runs, 1);
    }
};

QTEST_MAIN(TestRootRules)
#include "tst_root_rules.moc"
