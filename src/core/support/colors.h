#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

using Argb = quint32;

inline constexpr Argb kColorGrey = 0xFF9E9E9E;

// A task's colour is stored as the decimal text of its 32-bit ARGB value
// (0xFFF44336 is "4294198070"). Absent or unreadable text gives grey.
Argb colorFromString(const QString *text);
// The same reading without the grey: none for empty or unreadable text.
std::optional<Argb> tryColorFromString(const QString &text);
Argb colorFromString(const QString &text);
QString colorToString(Argb argb);

// The colours offered when a task is added or edited, in the order shown.
inline constexpr std::array<Argb, 10> kTaskPalette = {
    0xFF9E9E9E, // grey
    0xFFF44336, // red
    0xFF2196F3, // blue
    0xFF4CAF50, // green
    0xFFFFC107, // amber
    0xFF9C27B0, // purple
    0xFFFF9800, // orange
    0xFF00BCD4, // cyan
    0xFFE91E63, // pink
    0xFF009688, // teal
};

// The template sheet's row: yellow takes amber's place.
inline constexpr std::array<Argb, 10> kTemplatePalette = {
    0xFF9E9E9E, 0xFFF44336, 0xFF2196F3, 0xFF4CAF50, 0xFFFFEB3B,
    0xFF9C27B0, 0xFFFF9800, 0xFF00BCD4, 0xFFE91E63, 0xFF009688,
};

} // namespace quillmere
