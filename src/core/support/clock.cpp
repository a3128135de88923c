/*
 * Reads the wall clock as whole microseconds and shares one stateless instance, built on first
 * use.
 */
#include "clock.h"

#include <chrono>

namespace quillmere {

qint64 SystemClock::nowEpochMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

const Clock &Clock::system() {
    static const SystemClock instance;
    return instance;
}

} // namespace quillmere
