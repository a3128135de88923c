#include "app_setup.h"

#include "settings/app_settings.h"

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
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "AppSettings", &AppSettings::instance());
}

bool loadRoot(QQmlApplicationEngine &engine) {
    engine.load(QUrl(QStringLiteral("qrc:/Quillmere/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace quillmere
