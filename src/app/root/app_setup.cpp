#include "app_setup.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickStyle>

namespace quillmere {

namespace {

// Glyphs are drawn from bitmaps rasterised at their drawn size instead of distance fields. A CJK
// distance-field cache keeps every glyph ever drawn, of every screen, in textures the scene graph
// never lets go (some 20 MB after visiting every screen), and building it costs start-up time;
// the bitmaps of a size no text on screen uses any more are released with it. Text is laid out
// as before and looks the same at our sizes (compared by screenshot, light and dark); only text
// scaled up by an animation would be softer, and ours scale to at most about 1.1.
// Qt's only switch for this is its environment variable, read when the first text is drawn.
void configureTextRendering() { qputenv("QML_DISABLE_DISTANCEFIELD", "1"); }

} // namespace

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
    configureTextRendering();
}

bool loadRoot(QQmlApplicationEngine &engine) {
    // The module's qmldir sits at :/Quillmere, so files in its sub-folders find "import Quillmere".
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Quillmere/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace quillmere
