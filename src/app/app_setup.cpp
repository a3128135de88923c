#include "app_setup.h"

#include "desktop_appearance.h"
#include "settings/app_settings.h"
#include "support/console.h"
#include "support/navigator.h"
#include "support/screens.h"

#include <QCoroQml>
#include <QFont>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQmlPropertyMap>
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

    // The screen names, one property each (Screens.FocusView is "FocusView"); a misspelt name
    // reads as undefined, which the navigator refuses.
    static QQmlPropertyMap screens;
    if (screens.isEmpty()) {
        for (const QString &name : Screens::all())
            screens.insert(name, name);
        screens.freeze();
    }
    qmlRegisterSingletonInstance("Quillmere.Core", 1, 0, "Screens", &screens);

    // Closing work that QML hands to Navigator.push is a JS function.
    Navigator::setScriptCallAdapter([](const QVariant &value) -> Navigator::OnClosed {
        if (value.metaType() != QMetaType::fromType<QJSValue>())
            return {};
        QJSValue function = value.value<QJSValue>();
        if (!function.isCallable())
            return {};
        return [function]() mutable {
            const QJSValue result = function.call();
            if (result.isError())
                console(QStringLiteral("The work to run when a screen closed failed: ") + result.toString());
        };
    });
}

bool loadRoot(QQmlApplicationEngine &engine) {
    // The module's qmldir sits at :/Quillmere, so files in its sub-folders find "import Quillmere".
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Quillmere/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace quillmere
