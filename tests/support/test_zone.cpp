// Linked into every test as an object file (see CMakeLists.txt): a static library's
// unreferenced object would be dropped, and with it the zone.
#include "test_zone.h"

#include <QtGlobal>

#include <ctime>

namespace quillmere::test {

void setZone(const QByteArray &zone) {
    qputenv("TZ", zone);
    ::tzset();
}

namespace {
[[maybe_unused]] const bool kZoneSet = (setZone(kTestZone), true);
} // namespace

} // namespace quillmere::test
