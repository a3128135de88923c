// Does the consultation keep 60 frames per second while its question types itself, its answers
// fade in and one view cross-fades into the next; and the breathing exercise while its circle
// grows and shrinks? Eight seconds of the consultation (an answer is chosen at 5 s, which brings
// the next view and its question), then ten seconds of breathing, each measured on its own.
// See frame_meter.h for what the figures mean. The typewriter changes the picture only when a
// character appears (every 100 ms) and the window draws only then, so between the fades the
// consultation's frame intervals are that pace, not missed frames: judge it by the work per frame.
#include "bench_root.h"
#include "frame_meter.h"

#include <QGuiApplication>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::bench;

namespace {

const char *kHostBody = R"QML(
    property int page: 0
    Loader { anchors.fill: parent; active: page === 0; sourceComponent: QuestionPage {} }
    Loader { anchors.fill: parent; active: page === 1; sourceComponent: BreathingPage {} }
    function question() { const page = findNamed("questionPage"); return page ? page.viewModel : null }
)QML";

constexpr int kConsultMs = 8000;
constexpr int kChooseAtMs = 5000;
constexpr int kBreathingMs = 10000;

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    BenchRoot root;
    QQuickWindow *window = root.loadHost("bench_consult_host", kHostBody);
    if (!window)
        return 1;
    FrameMeter consult(window), breathing(window);

    QTimer::singleShot(500, [&] { consult.start(); });
    QTimer::singleShot(500 + kChooseAtMs, [&] {
        QVariant vm;
        QMetaObject::invokeMethod(window, "question", Q_RETURN_ARG(QVariant, vm));
        if (QObject *model = vm.value<QObject *>())
            QMetaObject::invokeMethod(model, "choose", Q_ARG(int, 0));
    });
    QTimer::singleShot(500 + kConsultMs, [&] {
        consult.stop();
        window->setProperty("page", 1);
        QTimer::singleShot(500, [&] { breathing.start(); });
        QTimer::singleShot(500 + kBreathingMs, [&] {
            breathing.stop();
            app.quit();
        });
    });
    app.exec();

    std::printf("consultation: typewriter, answers fading in, one view cross-fade (%d ms)\n", kConsultMs);
    consult.print();
    std::printf("breathing: the circle of the exercise (%d ms)\n", kBreathingMs);
    breathing.print();
    return 0;
}
