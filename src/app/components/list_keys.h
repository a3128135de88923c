#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

// The keys that move through a list (a Flickable, a ListView): ↑ ↓ by a step, PageUp and
// PageDown by a screenful less a step, Home and End to either end, never past them. A list
// forwards its key presses here; it stays where it is at an end.
class ListKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ListKeys(QObject *parent = nullptr) : QObject(parent) {}

    // Where the top of a view of height `viewHeight` lands after `key`, from `top`, in content
    // between `first` and `last` (the view's least and greatest top), `step` being one row.
    // NaN when `key` does not move a list.
    static qreal scrolledTop(int key, qreal top, qreal first, qreal last, qreal viewHeight, qreal step);

    // Scrolls `flickable` for `key` (`step` pixels a row, 48 when not given); true when the
    // key is one that moves a list, so the caller accepts it.
    Q_INVOKABLE bool scroll(QQuickItem *flickable, int key, qreal step = 48) const;
};

} // namespace quillmere
