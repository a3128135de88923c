#pragma once

class QObject;

namespace quillmere {

class AiHelper;
class Navigator;
class NoticeCenter;

// The chat-completion client the screens share: the one in the controller registry, or else one
// built from the installation file (providers and keys read on its first call), put into the
// registry for the next screen. `qmlObject` is any object created by the QML engine; its
// "Notices" singleton receives the client's notices.
AiHelper *sharedAiHelper(QObject *qmlObject);

// The notice centre and the navigator that the QML engine of `qmlObject` knows as the
// "Quillmere.Core" singletons, or nullptr outside QML.
NoticeCenter *qmlNotices(QObject *qmlObject);
Navigator *qmlNavigator(QObject *qmlObject);

} // namespace quillmere
