#pragma once
// The stores against a scripted task server that knows one account: "good" logs in (anything
// else is refused with 401), the account's data is an empty list, and every write is stored.
// For the rules of the root, login and home screens without pixels.

#include "scripted_server.h"
#include "store_fixture.h"

#include <memory>

namespace quillmere::test {

inline const QByteArray kBundle = R"({"user":{"id":1,"name":"li","createTime":"2026-12-01T00:00:00","focusItemId":-1,
  "lastFocusTime":"2026-12-01T00:00:00","points":0},"items":[],"time":"2026-12-14T02:00:00"})";

struct ScreenRulesFixture {
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<StoreFixture> fx;

    void setUp() {
        server = std::make_unique<ScriptedServer>();
        server->setHandler([](const ScriptedServer::Request &r) {
            ScriptedServer::Response response;
            if (r.target.startsWith("/FocusItem/getmydataV2"))
                response.body = kBundle;
            else if (r.method == "PUT")
                response.status = 204;
            else if (r.target == "/login")
                response.body = r.body.contains("\"good\"") ? R"({"token":"t"})" : "";
            if (r.target == "/login" && !r.body.contains("\"good\""))
                response.status = 401;
            return response;
        });
        fx = std::make_unique<StoreFixture>(server->url());
        fx->createStores();
    }
    void tearDown() {
        fx.reset();
        server.reset();
    }
};

} // namespace quillmere::test
