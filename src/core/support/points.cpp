/*
 * Formats hundredths of a point as text using integer arithmetic only.
 */
#include "points.h"

namespace quillmere {

QString formatPointsWhole(qint64 hundredths) { return QString::number(hundredths / kHundredthsPerPoint); }

QString formatPointsTwoDecimals(qint64 hundredths) {
    const bool negative = hundredths < 0;
    // Adding one before negating keeps the lowest qint64 from overflowing; -5 gives 5, shown as
    // "-0.05".
    const quint64 magnitude = negative ? quint64(-(hundredths + 1)) + 1 : quint64(hundredths);
    const QString text = QString::number(magnitude / 100) + QLatin1Char('.') +
                         QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + text : text;
}

} // namespace quillmere
