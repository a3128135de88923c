#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace quillmere {

enum class InlineStyle {
    Plain,         // takes the base style of the enclosing text
    BoldItalic,    // ***…***
    Bold,          // ___…___, **…**, __…__
    Italic,        // *…*, _…_
    Strikethrough, // ~~…~~
    Code,          // `…`
    Tag,           // #tag, shown as a chip; the text is the tag without "#"
};

struct InlineSpan {
    InlineStyle style = InlineStyle::Plain;
    QString text;
    bool operator==(const InlineSpan &) const = default;
};

// The ECMAScript pattern whose left-to-right, non-overlapping matches make the styled runs.
inline constexpr const char16_t *kInlinePattern =
    u"(\\*\\*\\*)(.*?)\\1|(___)(.*?)\\3|(\\*\\*|__)(.*?)\\5|(\\*|_)(.*?)\\7|(~~)(.*?)\\9|(`)(.*?)\\11|"
    u"(#)([\\u4e00-\\u9fa5a-zA-Z0-9]+)";

// Cuts a text into plain and styled runs. At each position the alternatives are tried in the
// pattern's order, contents are the shortest possible (empty allowed) and never cross a line
// terminator, and marks inside a match are not looked at again. Linear in the text's length.
std::vector<InlineSpan> _getInlineSpans(QStringView text);

} // namespace quillmere
