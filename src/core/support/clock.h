#pragma once

#include <QtGlobal>

namespace quillmere {

// Source of "now" as microseconds since the Unix epoch. Objects that read the time take one,
// so tests can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowEpochMicros() const = 0;

    // The real wall clock, shared by the whole process.
    static const Clock &system();
};

class SystemClock final : public Clock {
public:
    qint64 nowEpochMicros() const override;
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 epochMicros = 0) : m_now(epochMicros) {}
    qint64 nowEpochMicros() const override { return m_now; }
    void set(qint64 epochMicros) { m_now = epochMicros; }
    void advanceMicros(qint64 micros) { m_now += micros; }
    void advanceMillis(qint64 millis) { m_now += millis * 1000; }

private:
    qint64 m_now;
};

} // namespace quillmere
