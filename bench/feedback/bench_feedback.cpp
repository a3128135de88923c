// Does the window keep 60 frames per second while an award's count-up overlay and confetti run?
// A 500 × 900 window shows a burst of 99 papers and a second one 300 ms later, as two quick awards
// give, with the count-up on top; three such rounds are measured.
//
// What is measured, and why not the frame interval alone:
// Under Xvfb the scene graph renders with llvmpipe and the swap does not wait for a vertical
// blank (QSG_INFO=1 shows the threaded render loop reporting "broken vsync throttling" and moving
// the GUI thread's animations to a 16 ms system timer). Nothing paces the frames: the confetti
// asks for the next frame after each swap, so frames come as fast as the machine renders them,
// and the count-up's timer adds frames of its own. The interval between swaps therefore says how
// busy the loop is rather than whether a frame fits a 60 Hz display: halving the work halves the
// intervals, and a timer-paced 16.7 ms frame with a little jitter shows a p95 above 16.7 ms even
// when no frame is late. So the bench prints three things:
//  - the intervals between swapped frames (median, p95, worst), as before;
//  - the work each frame takes: the GUI thread's busy time since the previous frame (timers,
//    the count-up's bindings and text, the confetti physics, polish), and the render thread's
//    sync + render + swap. Each must fit a 16.7 ms slot for a vsync-paced display to get a new
//    frame every refresh; their sum is printed too, the cost of a frame if nothing overlapped;
//  - late frames, whose GUI or render work alone overran 16.7 ms and so would miss a vsync
//    whatever paces the loop, and missed frames: intervals longer than 1.5 × 16.7 ms, where a
//    60 Hz display would have shown the same picture twice. How many of the late frames turn
//    into missed ones depends on the pacing: back-to-back frames hide a slow one between fast
//    neighbours, timer-paced frames (16 ms) show nearly every one;
//  - whether the confetti ran its ticks in real time: a dropped or slow tick shows as a
//    stutter however fast the frames come.
// "Keeps 60 frames per second" means: frame work p95 ≤ 16.7 ms, (nearly) no late or missed
// frames, and the confetti running at 60 ticks per second. A loaded machine shows in every
// figure, so run it when `uptime` is low and report the load with the numbers.
//
// Options: --shots DIR saves a screenshot of a burst with the overlay mid-count and quits.
#include "app_services.h"
#include "app_setup.h"
#include "desktop_seams.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/random_source.h"
#include "feedback/confetti.h"
#include "feedback/point_animation.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;

namespace {

const char *kHostQml = R"QML(
import QtQuick
import QtQuick.Controls
import Quillmere

ApplicationWindow {
    width: 500
    height: 900
    visible: true
    color: "#FAFAFA"
    Column {
        x: 24; y: 40; spacing: 12
        Repeater {
            model: 10
            Rectangle {
                width: 452; height: 64; radius: 12; color: "white"; border.color: "#EEEEEE"
                Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "📚 任务 " + (index + 1); font.pixelSize: 16 }
            }
        }
    }
    FeedbackLayer {}
}
)QML";

constexpr double kSlotMs = 1000.0 / 60.0;
constexpr double kMissedMs = 1.5 * kSlotMs;

ConfettiOptions fullBurst() {
    ConfettiOptions o;
    o.particleCount = 99;
    o.angle = 90;
    o.spread = 70;
    o.colors = {0xFF26CCFF, 0xFFA25AFD, 0xFFFF5E7E, 0xFFFCFF42, 0xFFFFA62D, 0xFFFF36FF};
    return o;
}

// Nanoseconds on one monotonic clock, readable from any thread.
qint64 now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Adds up the time the GUI thread spends handling events. The wait for the render thread's sync
// happens inside an event (the window's update request) and is not work: the bench cuts it out
// with pause() when the GUI thread is about to block and resume() with the time the sync ended.
class BusyApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QGuiApplication::notify(receiver, event);
        ++m_depth;
        m_segmentStart = now();
        const bool handled = QGuiApplication::notify(receiver, event);
        if (m_segmentStart >= 0)
            m_busy += now() - m_segmentStart;
        else if (const qint64 resumed = m_resumeAt.exchange(-1); resumed >= 0)
            m_busy += std::max<qint64>(0, now() - resumed);
        m_segmentStart = -1;
        --m_depth;
        return handled;
    }
    // Called on the GUI thread right before it blocks for the sync; returns the busy time since
    // the previous call and starts counting anew.
    qint64 pause() {
        const qint64 t = now();
        if (m_segmentStart >= 0)
            m_busy += t - m_segmentStart;
        m_segmentStart = -1;
        const qint64 busy = m_busy;
        m_busy = 0;
        return busy;
    }
    // Called on the render thread when the sync is done and the GUI thread goes on.
    void resume(qint64 at) { m_resumeAt.store(at); }

private:
    int m_depth = 0;
    qint64 m_segmentStart = -1;
    qint64 m_busy = 0;
    std::atomic<qint64> m_resumeAt{-1};
};

struct Summary {
    double median, p95, worst;
};

Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values.at(std::min(size_t(q * values.size()), values.size() - 1)); };
    return {at(0.5), at(0.95), values.back()};
}

void printRow(const char *label, const std::vector<double> &values) {
    const Summary s = summarise(values);
    std::printf("  %-22s median %6.2f  p95 %6.2f  worst %6.2f ms\n", label, s.median, s.p95, s.worst);
}

int saveShots(QQuickWindow *window, const QString &dir, PointAnimation &overlay, ConfettiController &confetti) {
    QDir().mkpath(dir);
    overlay.show(100000, 100000 + 12345);
    overlay.freezeAt(700);
    auto *view = window->findChild<ConfettiView *>(QStringLiteral("confettiView"));
    if (!view) {
        std::printf("no confetti view\n");
        return 1;
    }
    view->setRunning(false);
    confetti.launch(fullBurst());
    confetti.advance(20);
    confetti.launch(fullBurst());
    confetti.advance(4);
    QEventLoop wait;
    QTimer::singleShot(300, &wait, &QEventLoop::quit);
    wait.exec();
    const QString path = QDir(dir).filePath(QStringLiteral("feedback-burst.png"));
    if (!window->grabWindow().save(path)) {
        std::printf("could not save %s\n", qPrintable(path));
        return 1;
    }
    std::printf("saved %s\n", qPrintable(path));
    return 0;
}

// The bench measures drawing; no sound is played.
class NoSoundPlayer final : public SoundPlayer {
public:
    void setAudioContext() override {}
    QCoro::Task<> play(QUrl) override { co_return; }
};

} // namespace

int main(int argc, char **argv) {
    BusyApplication app(argc, argv);
    configureApplication();
    // The application root on the desktop's seams, but silent, signed out and with settings of
    // its own: only its count-up and confetti are drawn here.
    InMemoryPreferencesStore preferences;
    InMemoryCredentialStore credentials;
    NoSoundPlayer sound;
    DesktopSeams desktop;
    AppSeams seams = desktop.seams();
    seams.preferences = &preferences;
    seams.credentials = &credentials;
    seams.sound = &sound;
    seams.userData = nullptr; // never the user's outbox
    AppServices services(seams);
    PointAnimation &overlay = *services.pointAnimation();
    ConfettiController &confetti = *services.confetti();
    AppServices::registerQmlTypes();
    QQmlApplicationEngine engine;
    services.attachEngine(engine);
    engine.loadData(kHostQml, QUrl(QStringLiteral("qrc:/Quillmere/bench_feedback_host.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;

    const QStringList args = app.arguments();
    if (const qsizetype shots = args.indexOf(QStringLiteral("--shots")); shots >= 0 && shots + 1 < args.size()) {
        int rc = 1;
        QTimer::singleShot(1000, [&] {
            rc = saveShots(window, args.at(shots + 1), overlay, confetti);
            app.quit();
        });
        app.exec();
        return rc;
    }

    struct FrameRecord {
        double intervalMs; // since the previous swap, or < 0 for the first frame of a round
        double guiMs;
        double renderMs; // sync + render + swap
    };
    // Written by the render thread while measuring, read once the application has quit.
    std::vector<FrameRecord> frames;
    frames.reserve(4096);
    std::atomic<bool> measuring = false;
    std::atomic<bool> threaded = false;
    std::atomic<qint64> pendingGui = 0; // the GUI work of the frame being synced
    qint64 syncStart = 0, frameGui = 0, lastSwap = -1;

    QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] { pendingGui.store(app.pause()); },
                     Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&] {
        syncStart = now();
        frameGui = pendingGui.exchange(0);
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [&] { app.resume(now()); },
                     Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        threaded.store(QThread::currentThread() != app.thread());
        if (!measuring.load()) {
            lastSwap = -1;
            return;
        }
        const qint64 t = now();
        frames.push_back({lastSwap < 0 ? -1.0 : (t - lastSwap) / 1e6, frameGui / 1e6, (t - syncStart) / 1e6});
        lastSwap = t;
    }, Qt::DirectConnection);

    // How long the first burst of each round takes to run its ticks, against 60 ticks a second.
    std::vector<double> burstMs;
    qint64 roundStart = 0;
    bool sawSecondBurst = false, firstBurstGone = false;
    QObject::connect(&confetti, &ConfettiController::changed, &app, [&] {
        if (!measuring.load() || firstBurstGone)
            return;
        const size_t bursts = confetti.bursts().size();
        if (bursts == 2) {
            sawSecondBurst = true;
        } else if (sawSecondBurst && bursts < 2) {
            firstBurstGone = true;
            burstMs.push_back((now() - roundStart) / 1e6);
        }
    });

    int round = 0;
    const auto startRound = [&] {
        measuring.store(true);
        sawSecondBurst = firstBurstGone = false;
        roundStart = now();
        overlay.show(100000, 100000 + 12345);
        confetti.launch(fullBurst());
        QTimer::singleShot(300, [&confetti] { confetti.launch(fullBurst()); });
    };
    QObject::connect(&confetti, &ConfettiController::activeChanged, &app, [&] {
        if (confetti.active())
            return;
        measuring.store(false);
        if (++round < 3)
            QTimer::singleShot(300, startRound);
        else
            app.quit();
    });
    QTimer::singleShot(1000, startRound); // after the first frames and font loading
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();

    std::vector<double> intervals, gui, render, total;
    int missed = 0, late = 0;
    for (const FrameRecord &f : frames) {
        if (f.intervalMs >= 0) {
            intervals.push_back(f.intervalMs);
            missed += f.intervalMs > kMissedMs;
        }
        gui.push_back(f.guiMs);
        render.push_back(f.renderMs);
        total.push_back(f.guiMs + f.renderMs);
        late += f.guiMs > kSlotMs || f.renderMs > kSlotMs;
    }
    if (intervals.empty()) {
        std::printf("no frames measured\n");
        return 1;
    }
    const QByteArray loopEnv = qgetenv("QSG_RENDER_LOOP");
    const double medianInterval = summarise(intervals).median;
    std::printf("frames %zu, render loop %s, %s\n", frames.size(),
                loopEnv.isEmpty() ? (threaded.load() ? "threaded (default)" : "basic (default)") : loopEnv.constData(),
                medianInterval < 0.75 * kSlotMs ? "unthrottled (no vsync)" : "paced");
    printRow("interval", intervals);
    printRow("work: gui thread", gui);
    printRow("work: sync+render+swap", render);
    printRow("work: gui + render", total);
    std::printf("  late frames (gui or render work > %.1f ms): %d of %zu\n", kSlotMs, late, frames.size());
    std::printf("  missed frames (interval > %.1f ms): %d of %zu\n", kMissedMs, missed, intervals.size());
    for (double ms : burstMs)
        std::printf("  a burst's %d ticks ran in %.0f ms (%.0f ms at 60 ticks/s)\n", fullBurst().ticks, ms,
                    fullBurst().ticks * kSlotMs);
    return 0;
}
