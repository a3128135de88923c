#pragma once
// Frame timing of a Qt Quick window for the animation benchmarks.
//
// Under Xvfb nothing paces the frames (no vertical blank), so the interval between swaps shows
// how busy the loop is; the render thread's work per frame (sync + render + swap) says whether a
// frame fits a 16.7 ms slot. Both are printed with their 95th percentile, with the missed frames
// (intervals over 1.5 slots), and every interval over 25 ms with the time it ended, counted from
// start(): a stall that comes back at the same moment run after run is the program's, one that
// wanders is the machine's. A 16 ms heartbeat timer on the GUI thread tells a stall of that thread
// (a synchronous wait, a component compiled, a collection) from a picture that simply did not
// change: a still picture leaves a long frame interval, but the heartbeat keeps its pace.
// Report the machine's load (`uptime`) with the figures.

#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace quillmere::bench {

constexpr double kSlotMs = 1000.0 / 60.0;

inline qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void printRow(const char *label, std::vector<double> values) {
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values.at(std::min(size_t(q * values.size()), values.size() - 1)); };
    std::printf("  %-26s median %6.2f  p95 %6.2f  worst %6.2f ms  (%zu frames)\n", label, at(0.5), at(0.95),
                values.back(), values.size());
}

// Records the interval between swapped frames and the render thread's work per frame between
// start() and stop().
class FrameMeter {
public:

    explicit FrameMeter(QQuickWindow *window) {
        m_beat.setInterval(16);
        m_beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            const qint64 t = nowNs();
            if (m_lastBeat >= 0) {
                m_beats.push_back((t - m_lastBeat) / 1e6);
                if (m_beats.back() > kLongMs)
                    m_longBeats.push_back({(t - m_startNs) / 1e6, m_beats.back(), 0});
            }
            m_lastBeat = t;
        });
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [this] { m_syncStart = nowNs(); },
                         Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            const qint64 t = nowNs();
            std::lock_guard guard(m_lock);
            if (m_measuring) {
                m_renderWork.push_back((t - m_syncStart) / 1e6);
                if (m_lastSwap >= 0) {
                    m_intervals.push_back((t - m_lastSwap) / 1e6);
                    if (m_intervals.back() > kLongMs)
                        m_long.push_back({(t - m_startNs) / 1e6, m_intervals.back(), m_renderWork.back()});
                }
            }
            m_lastSwap = t;
        }, Qt::DirectConnection);
    }

    // The first interval counts from the first frame after start, not from an idle pause.
    void start() {
        {
            std::lock_guard guard(m_lock);
            m_lastSwap = -1;
            m_startNs = nowNs();
        }
        m_lastBeat = -1;
        m_beat.start();
        m_measuring = true;
    }
    void stop() {
        m_measuring = false;
        m_beat.stop();
    }

    void print() {
        std::lock_guard guard(m_lock);
        const auto missed =
            std::count_if(m_intervals.begin(), m_intervals.end(), [](double v) { return v > 1.5 * kSlotMs; });
        printRow("frame interval", m_intervals);
        printRow("render work per frame", m_renderWork);
        std::printf("  missed frames (> %.1f ms): %lld of %zu\n", 1.5 * kSlotMs, (long long)missed, m_intervals.size());
        printLong("frame intervals", m_long);
        printRow("GUI heartbeat (16 ms)", m_beats);
        printLong("heartbeat gaps", m_longBeats);
        // Within a long interval, the time the GUI thread was held up (heartbeat gaps overlapping
        // it) and the work of the frame that ends it are stall; when what is left of it is longer
        // than kLongMs, the window was free to draw and had nothing new to show: a still picture
        // (the breathing circle holding its size, the trophy once it has grown), not a stall.
        std::vector<double> moving = m_intervals;
        std::vector<Long> stills, stalls;
        for (const Long &l : m_long) {
            double held = l.workMs;
            for (const Long &b : m_longBeats)
                held += std::max(0.0, std::min(b.atMs, l.atMs) - std::max(b.atMs - b.lengthMs, l.atMs - l.lengthMs));
            if (l.lengthMs - held > kLongMs) {
                stills.push_back(l);
                moving.erase(std::find(moving.begin(), moving.end(), l.lengthMs));
            } else {
                stalls.push_back(l);
            }
        }
        printLong("still pictures", stills);
        printLong("stalls", stalls);
        printRow("interval, stills left out", moving);
        std::printf("  intervals over %.0f ms, stills left out: %zu of %zu\n", kLongMs, stalls.size(), moving.size());
    }

private:
    // An interval over kLongMs: when it ended (ms since start()), its length, the frame's work.
    struct Long {
        double atMs, lengthMs, workMs;
    };

    static void printLong(const char *what, const std::vector<Long> &list) {
        std::printf("  %s over %.0f ms: %zu", what, kLongMs, list.size());
        for (size_t i = 0; i < list.size(); ++i)
            std::printf("%s%.0f ms at %.2f s", i ? ", " : " (", list[i].lengthMs, list[i].atMs / 1000);
        std::printf("%s\n", list.empty() ? "" : ")");
    }

    std::atomic<bool> m_measuring = false;
    std::mutex m_lock;
    static constexpr double kLongMs = 25;
    std::vector<double> m_intervals, m_renderWork;
    std::vector<Long> m_long;
    qint64 m_syncStart = 0, m_lastSwap = -1, m_startNs = 0;
    // GUI thread only.
    QTimer m_beat;
    std::vector<double> m_beats;
    std::vector<Long> m_longBeats;
    qint64 m_lastBeat = -1;
};

} // namespace quillmere::bench
