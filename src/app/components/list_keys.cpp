/*
 * Turns a navigation key into a new contentY for a Flickable. scroll reads the geometry from the
 * item's properties, scrolledTop computes the target without touching the item, and NaN between
 * them means the key is not for the list.
 */
#include "list_keys.h"

#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere {

qreal ListKeys::scrolledTop(int key, qreal top, qreal first, qreal last, qreal viewHeight, qreal step) {
    // Content shorter than the view puts last above first: 300 pixels in a view of 500 give -200.
    // Raising it to first keeps the clamp's bounds in order and the list still.
    last = std::max(first, last);
    // A view of 500 with a step of 48 pages by 452; a very low view still moves a full step.
    const qreal page = std::max(step, viewHeight - step);
    qreal to = top;
    switch (key) {
    case Qt::Key_Up: to = top - step; break;
    case Qt::Key_Down: to = top + step; break;
    case Qt::Key_PageUp: to = top - page; break;
    case Qt::Key_PageDown: to = top + page; break;
    case Qt::Key_Home: to = first; break;
    case Qt::Key_End: to = last; break;
    default: return std::numeric_limits<qreal>::quiet_NaN();
    }
    return std::clamp(to, first, last);
}

bool ListKeys::scroll(QQuickItem *flickable, int key, qreal step) const {
    if (!flickable)
        return false;
    const qreal height = flickable->height();
    const qreal top = flickable->property("contentY").toReal();
    const qreal origin = flickable->property("originY").toReal();
    const qreal topMargin = flickable->property("topMargin").toReal();
    const qreal bottomMargin = flickable->property("bottomMargin").toReal();
    const qreal contentHeight = flickable->property("contentHeight").toReal();
    const qreal first = origin - topMargin;
    const qreal last = origin + contentHeight + bottomMargin - height;
    const qreal to = scrolledTop(key, top, first, last, height, step > 0 ? step : 48);
    if (std::isnan(to))
        return false;
    // At an end nothing is written, yet the key still counts as handled.
    if (to != top) {
        flickable->setProperty("contentY", to);
        QMetaObject::invokeMethod(flickable, "returnToBounds");
    }
    return true;
}

} // namespace quillmere
