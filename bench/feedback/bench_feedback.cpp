// Frame intervals of a 500 × 900 window while the count-up overlay and confetti run: a burst
// of 99 papers and a second one 300 ms later, as two quick awards give. Prints the median,
// 95th percentile and worst interval between swapped frames over three such rounds.
#include "app_setup.h"
#include "feedback/confetti.h"
#include "feedback/point_animation.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>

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

ConfettiOptions fullBurst() {
    ConfettiOptions o;
    o.particleCount = 99;
    o.angle = 90;
    o.spread = 70;
    o.colors = {0xFF26CCFF, 0xFFA25AFD, 0xFFFF5E7E, 0xFFFCFF42, 0xFFFFA62D, 0xFFFF36FF};
    return o;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    configureApplication();
    registerQmlSingletons();
    QQmlApplicationEngine engine;
    engine.loadData(kHostQml, QUrl(QStringLiteral("qrc:/Quillmere/bench_feedback_host.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;

    QList<double> intervals;
    QElapsedTimer clock;
    bool measuring = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!measuring)
            return;
        if (clock.isValid())
            intervals << clock.nsecsElapsed() / 1e6;
        clock.restart();
    }, Qt::DirectConnection);

    int round = 0;
    const auto startRound = [&] {
        clock.invalidate();
        measuring = true;
        PointAnimation::instance().show(100000, 100000 + 12345);
        ConfettiController::instance().launch(fullBurst());
        QTimer::singleShot(300, [] { ConfettiController::instance().launch(fullBurst()); });
    };
    QObject::connect(&ConfettiController::instance(), &ConfettiController::activeChanged, &app, [&] {
        if (ConfettiController::instance().active())
            return;
        measuring = false;
        if (++round < 3)
            QTimer::singleShot(300, startRound);
        else
            app.quit();
    });
    QTimer::singleShot(1000, startRound); // after the first frames and font loading
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();

    if (intervals.isEmpty()) {
        std::printf("no frames measured\n");
        return 1;
    }
    std::sort(intervals.begin(), intervals.end());
    const auto at = [&](double q) { return intervals.at(std::min(qsizetype(q * intervals.size()), intervals.size() - 1)); };
    std::printf("frames %lld  median %.2f ms  p95 %.2f ms  worst %.2f ms  (render loop: %s)\n",
                qlonglong(intervals.size()), at(0.5), at(0.95), intervals.last(),
                qgetenv("QSG_RENDER_LOOP").isEmpty() ? "default" : qgetenv("QSG_RENDER_LOOP").constData());
    return 0;
}
