#include "desktop_appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace quillmere {

DesktopAppearance::DesktopAppearance(QObject *parent) : QObject(parent) {
    m_dark = isDark(QGuiApplication::palette());
    qApp->installEventFilter(this);
}

bool DesktopAppearance::isDark(const QPalette &palette) {
    return palette.color(QPalette::WindowText).lightness() > palette.color(QPalette::Window).lightness();
}

bool DesktopAppearance::eventFilter(QObject *watched, QEvent *event) {
    // The application hears of a new desktop palette (a theme switch) through this event.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void DesktopAppearance::update() {
    const bool dark = isDark(QGuiApplication::palette());
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

} // namespace quillmere
