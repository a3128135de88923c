#pragma once

#include <QString>

class QQmlApplicationEngine;

namespace quillmere {

// The text families behind "MyCustomFont": a CJK family, then colour emoji.
inline const QString kTextFamily = QStringLiteral("Noto Sans CJK SC");
inline const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

// Application name, Material style and fonts; call after the QGuiApplication exists and
// before any QML engine is created.
void configureApplication();

// Loads the root QML into the engine; returns false when it failed to load.
bool loadRoot(QQmlApplicationEngine &engine);

} // namespace quillmere
