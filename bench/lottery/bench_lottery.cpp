// Does the lottery wheel keep 60 frames per second while it spins? The reward page (an inventory
// of a few groups above, the lottery below) spins its wheel of seven lines five times, four
// seconds each with the ease-out-cubic curve of a draw, jumping back into the first half between
// spins as a draw does. Only the spins are measured. See frame_meter.h for what the figures mean.
#include "bench_root.h"
#include "controllers/reward_controller.h"
#include "frame_meter.h"

#include <QGuiApplication>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::bench;

namespace {

const char *kHostBody = R"QML(
    UnifiedRewardPage {
        anchors.fill: parent
    }
    function wheel() { return findNamed("lotteryWheel") }
)QML";

constexpr int kSpins = 5;
constexpr int kSpinMs = 4000;
constexpr int kPauseMs = 600;

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    BenchRoot root;
    RewardController &rewards = *root.services->rewards();
    rewards.setRewardPool(RewardPool{1, {u"奶茶"_qs, u"看一部电影"_qs, u"散步半小时"_qs, u"玩一局游戏"_qs,
                                         u"睡个懒觉"_qs, u"一块蛋糕"_qs, u"听一张专辑"_qs}, 1});
    QList<std::shared_ptr<RewardItem>> items;
    for (int i = 0; i < 6; ++i) {
        auto item = std::make_shared<RewardItem>();
        item->id = i + 1;
        item->name = i % 2 ? u"奶茶"_qs : u"看一部电影"_qs;
        items << item;
    }
    rewards.rewardItems().replaceAll(items);

    QQuickWindow *window = root.loadHost("bench_lottery_host", kHostBody);
    if (!window)
        return 1;
    FrameMeter meter(window);
    QObject *wheel = nullptr;

    int spins = 0;
    std::function<void()> spin = [&] {
        if (spins == kSpins) {
            meter.stop();
            app.quit();
            return;
        }
        ++spins;
        // As a draw does: back into the first half, then at least 50 items forward.
        const int at = wheel->property("position").toInt();
        const int start = at * 2 > 63 ? at % 7 : at;
        QMetaObject::invokeMethod(wheel, "jumpTo", Q_ARG(QVariant, start));
        meter.start();
        QMetaObject::invokeMethod(wheel, "spinTo", Q_ARG(QVariant, start + 50 + spins * 2), Q_ARG(QVariant, kSpinMs));
        QTimer::singleShot(kSpinMs, [&] {
            meter.stop();
            QTimer::singleShot(kPauseMs, spin);
        });
    };
    QTimer::singleShot(1000, [&] {
        QVariant found;
        QMetaObject::invokeMethod(window, "wheel", Q_RETURN_ARG(QVariant, found));
        wheel = found.value<QObject *>();
        if (!wheel) {
            std::fprintf(stderr, "no wheel on the page\n");
            app.exit(1);
            return;
        }
        spin();
    });
    const int status = app.exec();
    if (status != 0)
        return status;

    std::printf("lottery wheel: %d spins of %d ms on the reward page\n", kSpins, kSpinMs);
    meter.print();
    return 0;
}
