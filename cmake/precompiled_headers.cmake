# Precompiled headers: the Qt and standard headers nearly every file includes, parsed once per
# library instead of once per file. Test executables share one precompiled header per kind
# (with or without the QML module) instead of building their own.
set(QUILLMERE_PCH_CORE
  <algorithm> <functional> <memory> <optional> <vector>
  <QObject> <QString> <QStringList> <QList> <QByteArray> <QUrl> <QPointer>
  <QJsonObject> <QJsonArray> <QJsonDocument> <QCoroTask>)
set(QUILLMERE_PCH_UI ${QUILLMERE_PCH_CORE}
  <QColor> <QQmlEngine> <QQuickItem> <QQuickWindow> <QtQml/qqmlregistration.h>)

# quillmere_precompile(<target> CORE|UI)
function(quillmere_precompile target kind)
  if(QUILLMERE_PCH)
    target_precompile_headers(${target} PRIVATE ${QUILLMERE_PCH_${kind}})
  endif()
endfunction()
