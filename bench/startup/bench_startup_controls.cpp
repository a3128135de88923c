// A second floor: the least a Chinese Material screen costs — a Qt Quick Controls window in the
// Material style with one Chinese label (and an emoji) and one button. Prints the wall-clock time
// (ns since the epoch) of its first drawn frame and quits.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include "rss.h"

#include <chrono>
#include <cstdio>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
ApplicationWindow {
    width: 500; height: 900; visible: true
    font.family: "Noto Sans CJK SC"
    ColumnLayout {
        Label { text: "现在做 📚 读书" }
        Button { text: "登录" }
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("%lld\n", (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        std::fflush(stdout);
        rss::printPeak();
        rss::saveSmaps();
        app.quit();
    }, Qt::SingleShotConnection);
    return app.exec();
}
