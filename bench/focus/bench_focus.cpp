// Does the focus session keep 60 frames per second in focus mode? The 80 px button pulses the
// whole time; every 700 ms the current step is finished, so the next one fades and slides in
// and the progress bar moves (500 ms). Ten steps are walked in each of three rounds.
//
// See frame_meter.h for what the figures mean.
#include "bench_root.h"
#include "controllers/todo_controller.h"
#include "frame_meter.h"

#include <QGuiApplication>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::bench;

namespace {

const char *kHostBody = R"QML(
    FocusView {
        objectName: "bench"
        anchors.fill: parent
        todoId: 7
        Component.onCompleted: viewModel.startFocusMode()
    }
)QML";

constexpr int kSteps = 10;
constexpr int kRounds = 3;
constexpr int kStepMs = 700;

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
    BenchRoot root;
    TodoController &todos = *root.services->todos();
    std::shared_ptr<Todo> task = freshTask();
    todos.todos().replaceAll({task});
    QQuickWindow *window = root.loadHost("bench_focus_host", kHostBody);
    if (!window)
        return 1;
    FrameMeter meter(window);

    // A step finished as the server's answer would store it: in place, then the list tells
    // its watchers, which is when the screen moves on.
    int round = 0, step = 0;
    QTimer stepper;
    stepper.setInterval(kStepMs);
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (step == kSteps) {
            if (++round == kRounds) {
                meter.stop();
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
        meter.start();
        stepper.start();
    });
    app.exec();

    std::printf("focus mode: pulse, step slide and progress, %d rounds of %d steps every %d ms\n", kRounds, kSteps,
                kStepMs);
    meter.print();
    return 0;
}
