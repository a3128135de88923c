/*
 * Works on a window the caller already made, settling title, size and position before show(), so
 * it first appears in place.
 */
#include "window_setting.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace quillmere {

void setWindow(QQuickWindow *window) {
    window->setTitle(QStringLiteral("Quillmere"));
    window->resize(kWindowSize);
    if (const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // A free area of 1920 × 1040 at (0, 0) gives x = 710 and y = 70.
        window->setPosition(area.x() + (area.width() - kWindowSize.width()) / 2,
                            area.y() + (area.height() - kWindowSize.height()) / 2);
    }
    window->show();
    window->requestActivate();
}

} // namespace quillmere
