// Does the focus session keep 60 frames per second in focus mode? The 80 px button pulses the
// whole time; every 700 ms the current step is finished, so the next one fades and slides in
// and the progress bar moves (500 ms). Ten steps are walked in each of three rounds.
//
// As in bench/feedback: under Xvfb nothing paces the frames, so the interval between swaps shows
// how busy the loop is; the render thread's work per frame (sync + render + swap) says whether a
// frame fits a 16.7 ms slot. Both are printed with their 95th percentile, with the missed frames
// (intervals over 1.5 slots). Report the machine's load (`uptime`) with the figures.
#include "app_services.h"
#include "app_setup.h"
#include "controllers/todo_controller.h"
#include "feedback/sound_service.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"
#include "support/clock.h"
#include "support/random_source.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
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
    FocusView {
        objectName: "bench"
        anchors.fill: parent
        todoId: 7
        Component.onCompleted: viewModel.startFocusMode()
    }
}
)QML";

constexpr double kSlotMs = 1000.0 / 60.0;
constexpr int kSteps = 10;
constexpr int kRounds = 3;
constexpr int kStepMs = 700;

qint64 now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void printRow(const char *label, std::vector<double> values) {
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values.at(std::min(size_t(q * values.size()), values.size() - 1)); };
    std::printf("  %-26s median %6.2f  p95 %6.2f  worst %6.2f ms  (%zu frames)\n", label, at(0.5), at(0.95),
                values.back(), values.size());
}

class NoSoundPlayer final : public SoundPlayer {
public:
    void setAudioContext() override {}
    QCoro::Task<> play(QUrl) override { co_return; }
};

std::shared_ptr<Todo> freshTask() {
    auto t = std::make_shared<Todo>();
    t->id = 7;
    t->name = QStringLiteral("打扫房间");
    t->content = QStringLiteral("周末前");
    t->color = QStringLiteral("4280391411");
    QList<Subtask> steps;
    for (int i = 0; i < kSteps; ++i) {
        Subtask s;
        s.content = QStringLiteral("第 %1 步：先做最小的一件事").arg(i + 1);
        steps << s;
    }
    t->subtasks = steps;
    return t;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    configureApplication();
    QNetworkAccessManager network;
    InMemoryPreferencesStore cache, preferences;
    InMemoryCredentialStore credentials;
    NoSoundPlayer sound;
    AppSeams seams;
    seams.network = &network;
    seams.clock = &Clock::system();
    seams.random = &RandomSource::system();
    seams.cache = &cache;
    seams.credentials = &credentials;
    seams.preferences = &preferences;
    seams.sound = &sound;
    AppServices services(seams);
    TodoController &todos = *services.todos();
    std::shared_ptr<Todo> task = freshTask();
    todos.todos().replaceAll({task});
    AppServices::registerQmlTypes();
    QQmlApplicationEngine engine;
    services.attachEngine(engine);
    // As the application loads its root: files in the module's sub-folders then find its types.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(kHostQml, QUrl(QStringLiteral("qrc:/Quillmere/bench_focus_host.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;

    std::mutex lock;
    std::vector<double> intervals, renderWork;
    std::atomic<bool> measuring = false;
    qint64 syncStart = 0, lastSwap = -1;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&] { syncStart = now(); },
                     Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 t = now();
        if (measuring) {
            std::lock_guard guard(lock);
            renderWork.push_back((t - syncStart) / 1e6);
            if (lastSwap >= 0)
                intervals.push_back((t - lastSwap) / 1e6);
        }
        lastSwap = t;
    }, Qt::DirectConnection);

    // A step finished as the server's answer would store it: in place, then the list tells
    // its watchers, which is when the screen moves on.
    int round = 0, step = 0;
    QTimer stepper;
    stepper.setInterval(kStepMs);
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (step == kSteps) {
            if (++round == kRounds) {
                measuring = false;
                app.quit();
                return;
            }
            step = 0;
            *task = *freshTask();
        } else {
            (*task->subtasks)[step++].isComplete = true;
        }
        todos.todos().refresh();
    });
    QTimer::singleShot(1000, [&] {
        measuring = true;
        stepper.start();
    });
    app.exec();

    std::lock_guard guard(lock);
    const auto missed = std::count_if(intervals.begin(), intervals.end(), [](double v) { return v > 1.5 * kSlotMs; });
    std::printf("focus mode: pulse, step slide and progress, %d rounds of %d steps every %d ms\n", kRounds, kSteps,
                kStepMs);
    printRow("frame interval", intervals);
    printRow("render work per frame", renderWork);
    std::printf("  missed frames (> %.1f ms): %lld of %zu\n", 1.5 * kSlotMs, (long long)missed, intervals.size());
    return 0;
}
