/*
 * Turns markdown text into the parser's own node and span types. parse() splits the source into
 * lines and tries the block kinds in a fixed order, the first that fits winning; parseList() takes
 * over at a list line and moves the shared index past what it consumed. inlineSpans() is separate
 * and cuts one piece of text into styled runs. The expressions come from the pattern constants of
 * the code under test, translated once by ecmaToPcre(), so a comparison tests how the patterns are
 * applied, not the patterns themselves.
 */
#pragma once

// A second, deliberately naive reading of the markdown rules that matches the ECMAScript
// patterns with QRegularExpression instead of by hand. Tests and the fuzz target compare the
// hand-written parser and tokenizer with it. Header-only so the fuzz build can use it with
// nothing but QtCore.

#include "markdown_render/inline_spans.h"
#include "markdown_render/markdown_parser.h"

#include <QRegularExpression>
#include <QStringList>

namespace quillmere::reference {

// PCRE2 reads \s, \d and "." differently from ECMAScript; spell out the ECMAScript meaning
// (\s as the Unicode white space the parser trims, "." stopping at \n, \r, U+2028 and U+2029).
inline QString ecmaToPcre(QStringView pattern) {
    // The set has U+0085 and lacks U+FEFF, unlike ECMAScript's own \s; this agrees with what
    // QString::trimmed() strips in the functions below.
    static const QString space =
        QStringLiteral("[\\t\\n\\x{0b}\\f\\r \\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}"
                       "\\x{2029}\\x{202f}\\x{205f}\\x{3000}]");
    static const QString dot = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar e = pattern[i + 1];
            // The replacement is itself a bracketed set and cannot be nested in another, so inside
            // a class \s is copied as it stands.
            if (e == u's' && !inClass) {
                out += space;
            } else if (e == u'd') {
                out += inClass ? QStringLiteral("0-9") : QStringLiteral("[0-9]");
            } else if (e == u'u' && i + 5 < pattern.size()) {
                out += QStringLiteral("\\x{") + pattern.sliced(i + 2, 4).toString() + u'}';
                // Skips the four hex digits; the two increments that follow account for the
                // backslash and the u, six characters in all.
                i += 4;
            } else {
                // Copying the pair whole keeps an escaped bracket or dot away from the class
                // tracking and dot replacement below.
                out += c;
                out += e;
            }
            ++i;
            continue;
        }
        if (c == u'[')
            inClass = true;
        else if (c == u']')
            inClass = false;
        if (c == u'.' && !inClass)
            out += dot;
        else
            out += c;
    }
    return out;
}

inline QRegularExpression compile(const char16_t *pattern) {
    QRegularExpression re(ecmaToPcre(QStringView(pattern)));
    re.optimize();
    return re;
}

struct Patterns {
    QRegularExpression header = compile(MarkdownParser::kHeaderPattern);
    QRegularExpression list = compile(MarkdownParser::kListPattern);
    QRegularExpression image = compile(MarkdownParser::kImagePattern);
    QRegularExpression inlineSpans = compile(kInlinePattern);
};

inline const Patterns &patterns() {
    static const Patterns p;
    return p;
}

inline MarkdownNode parseList(const QStringList &lines, qsizetype &index) {
    const QRegularExpression &list = patterns().list;
    auto indentOf = [&](const QString &line) {
        const auto m = list.match(line);
        return m.hasMatch() ? m.capturedLength(1) : 0;
    };
    // The caller must pass an index that stands on a list line. That line then passes the checks
    // below on the first round, so at least one line is consumed and parse() always moves forward.
    const qsizetype listIndent = indentOf(lines[index]);
    QString kind;
    MarkdownNodeList items;
    while (index < lines.size()) {
        const auto m = list.match(lines[index]);
        // A deeper line passes this test too. With "- a", "  1. b", "  - c" the nested numbered
        // list ends at c because the kind changes, and c then becomes an item of the outer list
        // beside a.
        if (!m.hasMatch() || m.capturedLength(1) < listIndent)
            break;
        MarkdownAttributes a;
        QString k;
        // capturedStart() is -1 for a group that took no part in the match, which tells the three
        // kinds apart.
        if (m.capturedStart(2) >= 0) {
            k = QStringLiteral("todo");
            a[QStringLiteral("checked")] = m.captured(3) == u"x";
            a[QStringLiteral("text")] = m.captured(2).mid(5).trimmed();
        } else if (m.capturedStart(4) >= 0) {
            k = QStringLiteral("ul");
            a[QStringLiteral("text")] = m.captured(4).mid(2).trimmed();
        } else {
            k = QStringLiteral("ol");
            const QString g = m.captured(5);
            // Only the first dot splits: "2. v1.5" gives the number "2", kept as a string, and the
            // text "v1.5".
            a[QStringLiteral("number")] = g.left(g.indexOf(u'.')).trimmed();
            a[QStringLiteral("text")] = g.mid(g.indexOf(u'.') + 1).trimmed();
        }
        if (kind.isEmpty())
            kind = k;
        else if (kind != k)
            break;
        // The index moves only after the kind check, so a line of another kind is left unread for
        // the caller.
        ++index;
        if (index < lines.size()) {
            const auto next = list.match(lines[index]);
            if (next.hasMatch() && next.capturedLength(1) > m.capturedLength(1))
                a[QStringLiteral("children")] = MarkdownNodeList{parseList(lines, index)};
        }
        items.push_back(MarkdownNode{kind + QStringLiteral("_item"), a});
    }
    return MarkdownNode{kind, items};
}

inline MarkdownNodeList parse(const QString &source) {
    const QStringList lines = source.split(u'\n');
    MarkdownNodeList nodes;
    qsizetype index = 0;
    while (index < lines.size()) {
        const QString line = lines[index];
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            nodes.push_back(MarkdownNode{QStringLiteral("paragraph"), QString()});
            // Blank lines collapse into one paragraph except near the end. In a, blank, blank, b
            // (4 lines) index 1 gives 2 < 2, so each blank gets a node; one more line after b
            // makes it 2 < 3 and they share one.
            if (index + 1 < lines.size() - 2)
                while (index + 1 < lines.size() && lines[index + 1].trimmed().isEmpty())
                    ++index;
            ++index;
        } else if (trimmed == u"---") {
            nodes.push_back(MarkdownNode{QStringLiteral("hr"), {}});
            ++index;
        } else if (const auto h = patterns().header.match(line); h.hasMatch()) {
            MarkdownAttributes a;
            a[QStringLiteral("level")] = int(h.capturedLength(1));
            a[QStringLiteral("text")] = h.captured(2);
            nodes.push_back(MarkdownNode{QStringLiteral("header"), a});
            ++index;
        } else if (patterns().list.match(line).hasMatch()) {
            nodes.push_back(parseList(lines, index));
        } else if (trimmed.startsWith(QStringLiteral("```"))) {
            MarkdownAttributes a;
            a[QStringLiteral("language")] = trimmed.mid(3).trimmed();
            ++index;
            QString body;
            while (index < lines.size() && !lines[index].trimmed().startsWith(QStringLiteral("```")))
                body += lines[index++] + u'\n';
            // Skips the closing fence. If there was none, index ends one past the size, which the
            // loop condition still treats as the end.
            ++index;
            a[QStringLiteral("code")] = body.trimmed();
            nodes.push_back(MarkdownNode{QStringLiteral("code"), a});
        } else if (const auto im = patterns().image.match(trimmed); im.hasMatch()) {
            MarkdownAttributes a;
            a[QStringLiteral("alt")] = im.captured(1);
            a[QStringLiteral("src")] = im.captured(2);
            nodes.push_back(MarkdownNode{QStringLiteral("image"), a});
            ++index;
        } else {
            nodes.push_back(MarkdownNode{QStringLiteral("paragraph"), trimmed});
            ++index;
        }
    }
    return nodes;
}

inline std::vector<InlineSpan> inlineSpans(const QString &text) {
    static constexpr InlineStyle styles[] = {InlineStyle::BoldItalic, InlineStyle::Bold,
                                             InlineStyle::Bold,       InlineStyle::Italic,
                                             InlineStyle::Strikethrough, InlineStyle::Code,
                                             InlineStyle::Tag};
    std::vector<InlineSpan> spans;
    qsizetype position = 0;
    auto it = patterns().inlineSpans.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > position)
            spans.push_back({InlineStyle::Plain, text.mid(position, m.capturedStart() - position)});
        // The odd group tells which alternative matched and the next group holds its text: group 7
        // gives styles[3], Italic, with the text in group 8. A new alternative needs both a table
        // entry and a higher limit here.
        for (int group = 1; group <= 13; group += 2) {
            if (m.capturedStart(group) >= 0) {
                spans.push_back({styles[group / 2], m.captured(group + 1)});
                break;
            }
        }
        position = m.capturedEnd();
    }
    if (position < text.size())
        spans.push_back({InlineStyle::Plain, text.mid(position)});
    return spans;
}

} // namespace quillmere::reference
