#pragma once

#include <QString>

namespace quillmere {

// Balances and awards are whole hundredths of a displayed point.
inline constexpr qint64 kHundredthsPerPoint = 100;

// "50" for 5000: the points line shows whole points (truncated toward zero).
QString formatPointsWhole(qint64 hundredths);
// "12.34" for 1234: the count-up shows exactly two decimals.
QString formatPointsTwoDecimals(qint64 hundredths);
// The lottery's cost setting is in whole points.
inline qint64 pointsToHundredths(qint64 points) { return points * kHundredthsPerPoint; }

} // namespace quillmere
