#include "app_setup.h"

#include "desktop_appearance.h"
#include "settings/app_settings.h"

#include <QCoroQml>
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

void registerQmlSingletons() {
    QCoro::Qml::registerTypes();
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "AppSettings", &AppSettings::instance());
    // The desktop is one per process, like the application whose palette it reads.
    static DesktopAppearance desktop;
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "Desktop", &desktop);
}

bool loadRoot(QQmlApplicationEngine &engine) {
    // The module's qmldir sits at :/Quillmere, so files in its sub-folders find "import Quillmere".
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Quillmere/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace quillmere
