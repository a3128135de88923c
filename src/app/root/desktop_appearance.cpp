#include "desktop_appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace quillmere {

DesktopAppearance::DesktopAppearance(QObject *parent) : QObject(parent) {
    m_dark = isDark(QGuiApplication::palette());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        m_fontScale = fontScaleFor(screen->logicalDotsPerInchY());
    qApp->installEventFilter(this);
}

qreal DesktopAppearance::fontScaleFor(qreal dpi) {
    if (!std::isfinite(dpi) || dpi <= 0)
        return 1;
    // Whole hundredths, so that near-96 resolutions (95.9) do not shift every size by a pixel.
    return std::clamp(std::round(dpi / 96 * 100) / 100, 1.0, 3.0);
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
