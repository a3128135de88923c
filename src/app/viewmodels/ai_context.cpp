#include "ai_context.h"

#include "ai/ai_helper.h"
#include "settings/credential_store.h"
#include "settings/installation_config.h"
#include "support/clock.h"
#include "support/controller_registry.h"
#include "support/navigator.h"
#include "support/notice_center.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace quillmere {

namespace {

template <typename T>
T *qmlSingleton(QObject *qmlObject, const char *name) {
    QQmlEngine *engine = qmlObject ? qmlEngine(qmlObject) : nullptr;
    if (!engine)
        return nullptr;
    const int id = qmlTypeId("Quillmere.Core", 1, 0, name);
    if (id < 0)
        return nullptr;
    return qobject_cast<T *>(engine->singletonInstance<QObject *>(id));
}

} // namespace

NoticeCenter *qmlNotices(QObject *qmlObject) { return qmlSingleton<NoticeCenter>(qmlObject, "Notices"); }
Navigator *qmlNavigator(QObject *qmlObject) { return qmlSingleton<Navigator>(qmlObject, "Navigator"); }

AiHelper *sharedAiHelper(QObject *qmlObject) {
    ControllerRegistry &registry = ControllerRegistry::instance();
    if (AiHelper *ai = registry.find<AiHelper>())
        return ai;
    // Lives as long as the application; the keychain is asked only on the first call.
    static KeychainCredentialStore keychain;
    auto *ai = new AiHelper(nullptr, qmlNotices(qmlObject), &Clock::system(), QCoreApplication::instance());
    ai->setProviderLoader([] { return resolveAiProviders(InstallationConfig::load(), &keychain); });
    return registry.put(ai);
}

} // namespace quillmere
