#pragma once
// The stores pointed at a port where nothing answers, for rules that need no task server.

#include "store_fixture.h"

#include <memory>

namespace quillmere::test {

struct OfflineStoresFixture {
    std::unique_ptr<StoreFixture> fx;

    void setUp() {
        fx = std::make_unique<StoreFixture>(QUrl(QStringLiteral("http://127.0.0.1:9")));
        fx->createStores();
    }
    void tearDown() { fx.reset(); }
};

} // namespace quillmere::test
