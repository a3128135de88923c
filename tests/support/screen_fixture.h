#pragma once
// The services a view model under test works with, taken from a store fixture. Only tests that
// link the QML module include this.

#include "screen_services.h"
#include "store_fixture.h"

namespace quillmere::test {

// Every service the fixture has; the rest (chat, completion, vibration) stay empty unless the
// test sets them.
inline ScreenServices screenServices(StoreFixture &fx) {
    ScreenServices s;
    s.auth = fx.auth;
    s.todos = fx.todos;
    s.rewards = fx.rewards;
    s.templates = fx.templates;
    s.notices = &fx.notices;
    s.navigator = &fx.navigator;
    s.undo = &fx.undo;
    s.sync = &fx.sync;
    s.settings = &fx.settings;
    s.clock = &fx.clock;
    s.random = &fx.random;
    s.network = &fx.network;
    return s;
}

// The fixture's services without the task store: the views as they work with none.
inline ScreenServices withoutTasks(StoreFixture &fx) {
    ScreenServices services = screenServices(fx);
    services.todos = nullptr;
    return services;
}

} // namespace quillmere::test
