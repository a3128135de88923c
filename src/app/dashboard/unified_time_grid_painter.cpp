/*
 * Draws the dot grid and its hour labels from the item's properties. paint() asks
 * TimeGridViewModel::dotAt() for each dot's state and dotCentre() for its place, then writes the
 * labels in the strip kept free below the rows.
 */
#include "unified_time_grid_painter.h"

#include "time_grid_view_model.h"

#include <QFont>
#include <QPainter>

namespace quillmere {

UnifiedTimeGridPainter::UnifiedTimeGridPainter(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

// The bottom 20 pixels are reserved for labels. At 480 by 100 with 24 hours, cells are 20 by 20,
// so column 2, row 1 is centred at (50, 30).
QPointF UnifiedTimeGridPainter::dotCentre(int column, int row) const {
    const double w = width() / std::max(1, m_hourCount);
    const double r = (height() - 20) / kRows;
    return {column * w + w / 2, row * r + r / 2};
}

void UnifiedTimeGridPainter::paint(QPainter *painter) {
    ++m_paintCount;
    // Also keeps the label width below from dividing by zero.
    if (m_hourCount <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < m_hourCount; ++column) {
            const auto dot = TimeGridViewModel::dotAt(m_startHour + column, row, m_currentHour, m_currentQuarter);
            painter->setBrush(dot == TimeGridViewModel::Dot::Gone  ? m_gone
                              : dot == TimeGridViewModel::Dot::Now ? m_now
                                                                   : m_toCome);
            painter->drawEllipse(dotCentre(column, row), kDotRadius, kDotRadius);
        }
    }
    QFont font(m_labelFamily);
    font.setPixelSize(9);
    font.setWeight(QFont::Normal);
    painter->setFont(font);
    // The dots were drawn without a pen; text needs one to show.
    painter->setPen(m_label);
    const double w = width() / m_hourCount;
    for (int column = 0; column < m_hourCount; ++column) {
        const QRectF box(column * w, height() - 12, w, 12);
        painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, QString::number(m_startHour + column));
    }
}

} // namespace quillmere
