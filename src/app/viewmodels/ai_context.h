#pragma once

class QObject;

namespace quillmere {

class AiHelper;
class Navigator;
class NoticeCenter;

// The chat-completion client the screens share: the one in the controller registry, or nullptr
// when the application (or a test) has not put one there.
AiHelper *sharedAiHelper();

// The notice centre and the navigator that the QML engine of `qmlObject` knows as the
// "Quillmere.Core" singletons, or nullptr outside QML.
NoticeCenter *qmlNotices(QObject *qmlObject);
Navigator *qmlNavigator(QObject *qmlObject);

} // namespace quillmere
