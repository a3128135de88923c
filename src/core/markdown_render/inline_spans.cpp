#include "inline_spans.h"

#include "text_classes.h"

#include <array>
#include <limits>

namespace quillmere {

using namespace markdown;

namespace {

// Next occurrence of a mark (or of a line terminator) at or after a position. The positions
// asked for only grow while one text is cut, so an answer is reused until it lies behind: each
// search costs one pass over the text. A smaller position than before searches afresh.
class NextOccurrence {
public:
    NextOccurrence(QStringView text, QStringView mark) : _text(text), _mark(mark) {}
    qsizetype from(qsizetype pos) {
        if (pos >= _askedFrom && (_found < 0 || _found >= pos))
            return _found;
        _askedFrom = pos;
        _found = _mark.isEmpty() ? nextTerminator(pos) : _text.indexOf(_mark, pos);
        return _found;
    }

private:
    qsizetype nextTerminator(qsizetype pos) const {
        while (pos < _text.size() && !isLineTerminator(_text[pos]))
            ++pos;
        return pos;
    }

    QStringView _text;
    QStringView _mark; // empty: look for a line terminator (or the end) instead
    qsizetype _askedFrom = std::numeric_limits<qsizetype>::max();
    qsizetype _found = -1;
};

bool isTagChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x4e00 && u <= 0x9fa5) || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
           (u >= u'0' && u <= u'9');
}

} // namespace

std::vector<InlineSpan> _getInlineSpans(QStringView text) {
    struct Mark {
        QStringView mark;
        InlineStyle style;
        NextOccurrence next;
    };
    // In the pattern's order; only marks that start with the character at hand are tried.
    std::array<Mark, 8> marks{{
        {u"***", InlineStyle::BoldItalic, {text, u"***"}},
        {u"___", InlineStyle::Bold, {text, u"___"}},
        {u"**", InlineStyle::Bold, {text, u"**"}},
        {u"__", InlineStyle::Bold, {text, u"__"}},
        {u"*", InlineStyle::Italic, {text, u"*"}},
        {u"_", InlineStyle::Italic, {text, u"_"}},
        {u"~~", InlineStyle::Strikethrough, {text, u"~~"}},
        {u"`", InlineStyle::Code, {text, u"`"}},
    }};
    NextOccurrence terminator(text, {});

    std::vector<InlineSpan> spans;
    const qsizetype n = text.size();
    qsizetype emitted = 0;
    auto addRun = [&](qsizetype start, qsizetype end, InlineStyle style, QStringView content) {
        if (start > emitted)
            spans.push_back({InlineStyle::Plain, text.sliced(emitted, start - emitted).toString()});
        spans.push_back({style, content.toString()});
        emitted = end;
    };

    qsizetype pos = 0;
    while (pos < n) {
        const QChar c = text[pos];
        bool matched = false;
        if (c == u'#') {
            qsizetype end = pos + 1;
            while (end < n && isTagChar(text[end]))
                ++end;
            if (end > pos + 1) {
                addRun(pos, end, InlineStyle::Tag, text.sliced(pos + 1, end - pos - 1));
                pos = end;
                matched = true;
            }
        } else if (c == u'*' || c == u'_' || c == u'~' || c == u'`') {
            // The mark characters are no line terminators, so the line ends at the same place
            // for every content start within the mark.
            const qsizetype lineEnd = terminator.from(pos);
            for (Mark &m : marks) {
                if (m.mark[0] != c || !text.sliced(pos).startsWith(m.mark))
                    continue;
                const qsizetype contentStart = pos + m.mark.size();
                const qsizetype close = m.next.from(contentStart);
                if (close < 0 || lineEnd < close)
                    continue;
                const qsizetype end = close + m.mark.size();
                addRun(pos, end, m.style, text.sliced(contentStart, close - contentStart));
                pos = end;
                matched = true;
                break;
            }
        }
        if (!matched)
            ++pos;
    }
    if (emitted < n)
        spans.push_back({InlineStyle::Plain, text.sliced(emitted).toString()});
    return spans;
}

} // namespace quillmere
