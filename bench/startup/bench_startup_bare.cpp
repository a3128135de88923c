// The floor: a bare Qt Quick window of the same size. Prints the wall-clock time (ns since the
// epoch) of its first drawn frame and quits.
#include <QDateTime>
#include <QGuiApplication>
#include <QQuickView>

#include "rss.h"

#include <chrono>
#include <cstdio>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setSource(QUrl(QStringLiteral("data:text/plain,")));
    view.resize(500, 900);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("%lld\n", (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        std::fflush(stdout);
        rss::printPeak();
        app.quit();
    }, Qt::SingleShotConnection);
    view.show();
    return app.exec();
}
