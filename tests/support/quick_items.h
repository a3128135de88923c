#pragma once

// Finding and driving the items of a Qt Quick window in UI tests. Items are found by walking the
// visual tree: what Repeaters, Loaders, list views and popups create is not always a QObject
// child of the window.

#include <QDir>
#include <QPoint>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QtTest>

namespace quillmere::test {

inline void collectItems(QQuickItem *item, QList<QQuickItem *> &out) {
    out << item;
    for (QQuickItem *child : item->childItems())
        collectItems(child, out);
}

inline QList<QQuickItem *> allItems(QQuickItem *root) {
    QList<QQuickItem *> out;
    if (root)
        collectItems(root, out);
    return out;
}

// Everything in the window, the overlay of popups and dialogs included.
inline QList<QQuickItem *> allItems(QQuickWindow *window) {
    QQuickItem *content = window->contentItem();
    return allItems(content->parentItem() ? content->parentItem() : content);
}

// The first visible item of that objectName, or nullptr.
inline QQuickItem *findItem(QQuickWindow *window, const QString &name) {
    for (QQuickItem *item : allItems(window))
        if (item->objectName() == name && item->isVisible())
            return item;
    return nullptr;
}

// Loads a test host: a 500 × 900 window with the application's theme, background and font around
// `body` (the window's own properties, functions and items; the window's id is `window`). It is
// stored under the module's resource folder so that it imports the module and its singletons.
// Returns the window, or nullptr when the QML did not load.
inline QQuickWindow *loadHostWindow(QQmlApplicationEngine &engine, const QString &name, const char *body) {
    const QByteArray qml = QByteArray("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Controls.Material\n"
                                      "import Quillmere\nimport Quillmere.Core\n\n"
                                      "ApplicationWindow {\n"
                                      "    id: window\n"
                                      "    width: 500\n"
                                      "    height: 900\n"
                                      "    visible: true\n"
                                      "    Material.theme: Theme.materialTheme\n"
                                      "    color: Theme.pageBackground\n"
                                      "    font.family: Theme.fontFamily\n") +
                           body + "}\n";
    // As the application loads its root: files in the module's sub-folders then find its types.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(qml, QUrl(QStringLiteral("qrc:/Quillmere/") + name + QStringLiteral(".qml")));
    if (engine.rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
}

// The first visible item of that objectName under `parent` (itself included), or nullptr.
inline QQuickItem *findItem(QQuickItem *parent, const QString &name) {
    for (QQuickItem *item : allItems(parent))
        if (item->objectName() == name && item->isVisible())
            return item;
    return nullptr;
}

// The text of the first visible item of that name under `parent`; empty when there is none.
inline QString textIn(QQuickItem *parent, const QString &name) {
    QQuickItem *item = parent ? findItem(parent, name) : nullptr;
    return item ? item->property("text").toString() : QString();
}

inline QPoint centreOf(QQuickItem *item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline void clickItem(QQuickWindow *window, QQuickItem *item) {
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

inline bool clickItem(QQuickWindow *window, const QString &name) {
    QQuickItem *item = findItem(window, name);
    if (!item)
        return false;
    clickItem(window, item);
    return true;
}

// Presses, moves in even steps and releases, as a hand on a mouse does.
inline void dragMouse(QQuickWindow *window, QPoint from, QPoint to, int steps = 12) {
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(window, from + (to - from) * i / steps, 10);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to, 10);
}

// Saves the window as <build>/screenshots/<name>.png and returns the path (empty on failure).
inline QString screenshot(QQuickWindow *window, const QString &name) {
    QDir().mkpath(QStringLiteral(QUILLMERE_BINARY_DIR "/screenshots"));
    const QString path = QStringLiteral(QUILLMERE_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png");
    if (!window->grabWindow().save(path))
        return {};
    qInfo("screenshot: %s", qPrintable(path));
    return path;
}

} // namespace quillmere::test
