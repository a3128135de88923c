#pragma once
// Every test runs in one fixed time zone, whatever the machine's: test_zone.cpp, compiled into
// each test, sets it before main() (so the servers a test starts inherit it too). A test about
// another zone switches for a while with ScopedZone.

#include <QByteArray>

namespace quillmere::test {

// UTC+8 all year (no daylight saving), so a test's expected local times never move.
inline constexpr char kTestZone[] = "Asia/Shanghai";

// Sets the zone process-wide (TZ, then tzset so the C library and Qt read it again).
void setZone(const QByteArray &zone);

// The zone `zone` for this object's lifetime, then the test zone again.
class ScopedZone {
public:
    explicit ScopedZone(const QByteArray &zone) { setZone(zone); }
    ~ScopedZone() { setZone(kTestZone); }
    ScopedZone(const ScopedZone &) = delete;
    ScopedZone &operator=(const ScopedZone &) = delete;
};

} // namespace quillmere::test
