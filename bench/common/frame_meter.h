#pragma once
// Frame timing of a Qt Quick window for the animation benchmarks.
//
// Under Xvfb nothing paces the frames (no vertical blank), so the interval between swaps shows
// how busy the loop is; the render thread's work per frame (sync + render + swap) says whether a
// frame fits a 16.7 ms slot. Both are printed with their 95th percentile, with the missed frames
// (intervals over 1.5 slots). Report the machine's load (`uptime`) with the figures.

#include <QQuickWindow>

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
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [this] { m_syncStart = nowNs(); },
                         Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            const qint64 t = nowNs();
            std::lock_guard guard(m_lock);
            if (m_measuring) {
                m_renderWork.push_back((t - m_syncStart) / 1e6);
                if (m_lastSwap >= 0)
                    m_intervals.push_back((t - m_lastSwap) / 1e6);
            }
            m_lastSwap = t;
        }, Qt::DirectConnection);
    }

    // The first interval counts from the first frame after start, not from an idle pause.
    void start() {
        {
            std::lock_guard guard(m_lock);
            m_lastSwap = -1;
        }
        m_measuring = true;
    }
    void stop() { m_measuring = false; }

    void print() {
        std::lock_guard guard(m_lock);
        const auto missed =
            std::count_if(m_intervals.begin(), m_intervals.end(), [](double v) { return v > 1.5 * kSlotMs; });
        printRow("frame interval", m_intervals);
        printRow("render work per frame", m_renderWork);
        std::printf("  missed frames (> %.1f ms): %lld of %zu\n", 1.5 * kSlotMs, (long long)missed, m_intervals.size());
    }

private:
    std::atomic<bool> m_measuring = false;
    std::mutex m_lock;
    std::vector<double> m_intervals, m_renderWork;
    qint64 m_syncStart = 0, m_lastSwap = -1;
};

} // namespace quillmere::bench
