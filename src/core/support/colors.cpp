/*
 * Converts between 32-bit colours and their decimal text, with grey as the fallback where the
 * caller needs a definite colour.
 */
#include "colors.h"

namespace quillmere {

std::optional<Argb> tryColorFromString(const QString &text) {
    // Any integer is accepted; only its low 32 bits are the colour.
    const QString trimmed = text.trimmed();
    bool ok = false;
    // "-1" parses here, and its low 32 bits give 0xFFFFFFFF.
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (ok)
        return Argb(quint64(value) & 0xFFFFFFFFu);
    // Picks up values above the signed 64-bit maximum; text that is no number fails here too.
    const qulonglong unsignedValue = trimmed.toULongLong(&ok, 10);
    if (ok)
        return Argb(unsignedValue & 0xFFFFFFFFu);
    return std::nullopt;
}

Argb colorFromString(const QString &text) { return tryColorFromString(text).value_or(kColorGrey); }

Argb colorFromString(const QString *text) { return text ? colorFromString(*text) : kColorGrey; }

QString colorToString(Argb argb) { return QString::number(argb); }

} // namespace quillmere
