#include "app_setup.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickStyle>

namespace quillmere {

void configureApplication() {
    QGuiApplication::setApplicationName(QStringLiteral("Quillmere"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUILLMERE_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // "MyCustomFont" is the family every text asks for. Emoji come after the text family so
    // that emoji such as 😀 or ❤ pick the colour glyphs instead of monochrome ones.
    QFont::insertSubstitutions(QStringLiteral("MyCustomFont"), {kTextFamily, kEmojiFamily});
    QFont font(QStringLiteral("MyCustomFont"));
    font.setFamilies({QStringLiteral("MyCustomFont"), kTextFamily, kEmojiFamily});
    QGuiApplication::setFont(font);
}

bool loadRoot(QQmlApplicationEngine &engine) {
    // The module's qmldir sits at :/Quillmere, so files in its sub-folders find "import Quillmere".
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Quillmere/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace quillmere
