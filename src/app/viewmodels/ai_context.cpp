/*
 * Looks up shared objects for the screens: the notice centre and navigator through the QML engine
 * an object belongs to, the AI client through the controller registry.
 */
#include "ai_context.h"

#include "ai/ai_helper.h"
#include "support/controller_registry.h"
#include "support/navigator.h"
#include "support/notice_center.h"

#include <QQmlEngine>

namespace quillmere {

namespace {

template <typename T>
T *qmlSingleton(QObject *qmlObject, const char *name) {
    QQmlEngine *engine = qmlObject ? qmlEngine(qmlObject) : nullptr;
    if (!engine)
        return nullptr;
    const int id = qmlTypeId("Quillmere.Core", 1, 0, name);
    // qmlTypeId gives -1 when no such type is registered under this module, version and name.
    if (id < 0)
        return nullptr;
    // The engine creates the singleton if it does not exist yet; an object of another class
    // becomes nullptr through the cast.
    return qobject_cast<T *>(engine->singletonInstance<QObject *>(id));
}

} // namespace

NoticeCenter *qmlNotices(QObject *qmlObject) { return qmlSingleton<NoticeCenter>(qmlObject, "Notices"); }
Navigator *qmlNavigator(QObject *qmlObject) { return qmlSingleton<Navigator>(qmlObject, "Navigator"); }

AiHelper *sharedAiHelper() { return ControllerRegistry::instance().find<AiHelper>(); }

} // namespace quillmere
