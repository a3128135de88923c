/*
 * Watches the sheet's whole window through an event filter, since a press outside the sheet never
 * reaches the sheet itself. Changing the sheet or the active flag moves the filter by way of
 * rewatch, so at most one window is watched. The guard only emits closeRequested; closing is left
 * to the receiver.
 */
#include "sheet_guard.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTouchEvent>

namespace quillmere {

void SheetGuard::setSheet(QQuickItem *sheet) {
    if (sheet == m_sheet)
        return;
    m_sheet = sheet;
    rewatch();
    emit sheetChanged();
}

void SheetGuard::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    rewatch();
    emit activeChanged();
}

void SheetGuard::rewatch() {
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = (m_active && m_sheet) ? m_sheet->window() : nullptr;
    if (m_watched)
        m_watched->installEventFilter(this);
}

bool SheetGuard::eventFilter(QObject *watched, QEvent *event) {
    // The sheet may be destroyed while its window is still watched; events then pass through
    // untouched.
    if (watched != m_watched || !m_sheet || !m_active)
        return false;
    QPointF at;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Esc with a modifier is left to others.
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        emit closeRequested();
        return true;
    }
    case QEvent::MouseButtonPress:
        at = static_cast<QMouseEvent *>(event)->scenePosition();
        break;
    case QEvent::TouchBegin: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->points().isEmpty())
            return false;
        at = touch->points().constFirst().scenePosition();
        break;
    }
    default:
        return false;
    }
    // The test runs in the sheet's own coordinates. A press inside passes on, so text can still be
    // selected; one outside is consumed and does not reach what lies beneath.
    if (m_sheet->contains(m_sheet->mapFromScene(at)))
        return false;
    emit closeRequested();
    return true;
}

} // namespace quillmere
