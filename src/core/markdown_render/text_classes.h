#pragma once

#include <QChar>

namespace quillmere::markdown {

// White space for trimming and for the patterns' \s: the Unicode White_Space characters
// (blank, tab, line ends, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). QChar::isSpace is exactly that set, and QStringView::trimmed uses it too.
inline bool isWhiteSpace(QChar c) { return c.isSpace(); }

// Characters that "." does not match in the patterns.
inline bool isLineTerminator(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

inline bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

} // namespace quillmere::markdown
