#include "storage.h"

#include "sql_storage.h"
#include "support/clock.h"

namespace quillmere::server {

std::unique_ptr<Storage> openStorage(const QString &url, bool fullSync, int poolSize) {
    return SqlStorage::open(url, fullSync, poolSize);
}

DateTime serverNow() {
    const DateTime utc = DateTime::nowUtc(Clock::system());
    return DateTime::local(utc.date(), utc.microsOfDay());
}

} // namespace quillmere::server
