#pragma once
// The clock the speed benchmarks read. Wall time by default; with BENCH_CLOCK=cpu, the calling
// thread's CPU time, which a machine shared with other work disturbs far less (use it to compare
// two builds on a loaded machine, and say so with the figures).

#include <QByteArray>

#include <chrono>
#include <ctime>

namespace quillmere::bench {

inline double clockMs() {
    static const bool cpu = qgetenv("BENCH_CLOCK") == "cpu";
    if (cpu) {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace quillmere::bench
