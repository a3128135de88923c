/*
 * Builds the real stores over the rig's seams in two steps: the constructor makes the server
 * client, and createStores() passes services() to Stores::create and keeps the pointers it
 * returns.
 */
#include "store_fixture.h"

#include "controllers/stores.h"

namespace quillmere::test {

StoreFixture::StoreFixture(const QUrl &baseUrl) : m_owner(std::make_unique<QObject>()) {
    settings.init(nullptr);
    // The client exists before the session store, so the token is looked up through auth on each
    // call and is empty until createStores() has set auth.
    server = std::make_unique<TaskServerClient>(&network, baseUrl, [this] { return auth ? auth->token() : QString(); });
}

StoreFixture::~StoreFixture() = default;

Services StoreFixture::services() {
    Services s;
    s.server = server.get();
    s.notices = &notices;
    s.navigator = &navigator;
    s.cache = &cache;
    s.credentials = &credentials;
    s.clock = &clock;
    s.random = &random;
    s.frames = &FrameScheduler::eventLoop();
    s.feedback = &feedback;
    s.settings = &settings;
    s.sync = &sync;
    s.userData = userData;
    return s;
}

void StoreFixture::createStores() {
    const Stores stores = Stores::create(services(), m_owner.get());
    auth = stores.auth;
    todos = stores.todos;
    rewards = stores.rewards;
    templates = stores.templates;
    outbox = stores.outbox;
}

QStringList StoreFixture::todoNames() const {
    QStringList out;
    for (const auto &t : todos->todos().items())
        out << t->name.value_or(QString());
    return out;
}

} // namespace quillmere::test
