/*
 * Separates a leading emoji from a task name by testing only the first grapheme, so an emoji made
 * of several code points stays whole.
 */
#include "emoji_split.h"

#include <QTextBoundaryFinder>

namespace quillmere {

bool _isEmoji(const QString &text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == 0x00A9 || u == 0x00AE || (u >= 0x2000 && u <= 0x3300))
            return true;
        // Code points beyond U+FFFF take two units: U+1F4DA is D83D DCDA. The bound on i + 1 keeps
        // a trailing high surrogate from reading past the end.
        if ((u == 0xD83C || u == 0xD83D || u == 0xD83E) && i + 1 < n) {
            const char16_t next = text.at(i + 1).unicode();
            if (next >= 0xD000 && next <= 0xDFFF)
                return true;
        }
    }
    return false;
}

EmojiSplit splitEmoji(const QString &name) {
    if (name.isEmpty())
        return {QString(), name};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    graphemes.toStart();
    qsizetype end = graphemes.toNextBoundary();
    if (end <= 0)
        end = name.size();
    const QString first = name.left(end);
    if (!_isEmoji(first))
        return {QString(), name};
    const QString rest = name.mid(end).trimmed();
    // "📚 Read" gives "📚" and "Read"; "📚" alone is both emoji and title.
    return {first, rest.isEmpty() ? name : rest};
}

} // namespace quillmere
