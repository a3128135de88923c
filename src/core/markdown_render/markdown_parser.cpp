/*
 * Turns a markdown source into a list of block nodes in one pass over its lines. parse() tests the
 * line under the cursor for one kind of block after another, takes its parts from the hand-written
 * matchers, and falls back to a paragraph. List lines go to parseList(), which moves the same
 * ParserState forward and calls itself for deeper indentation. Each branch must advance the
 * cursor, or the loop in parse() would not end. The readers on MarkdownNode and the text form from
 * describeMarkdown() work on finished nodes.
 */
#include "markdown_parser.h"

#include "text_classes.h"

namespace quillmere {

using namespace markdown;

namespace {

// Handed out by reference when a node has no list to give, so it has to outlive the call; a local
// empty list would dangle.
const MarkdownNodeList kNoNodes;

// First line terminator at or after `from`, or the end of the text: where ".*" stops.
qsizetype endOfDotRun(QStringView s, qsizetype from) {
    // A "\r" left by the cut at "\n" counts as a terminator, so texts that end here do not carry
    // it.
    while (from < s.size() && !isLineTerminator(s[from]))
        ++from;
    return from;
}

qsizetype skipWhiteSpace(QStringView s, qsizetype from) {
    while (from < s.size() && isWhiteSpace(s[from]))
        ++from;
    return from;
}

struct HeaderMatch {
    int level;
    // A view into the matched line; parse() copies it into the node.
    QStringView text;
};

// ^(#{1,6})\s+(.*) — with seven or more "#" the seventh stands where \s+ must start, so no
// backtracking can rescue the match. \s+ is greedy and always succeeds once it took one
// character, since (.*) matches the empty text.
std::optional<HeaderMatch> matchHeader(QStringView line) {
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    if (hashes == 0 || hashes > 6)
        return std::nullopt;
    // "## Hi" gives hashes 2, textStart 3 and the text "Hi". "#tag" leaves textStart equal to
    // hashes and is no header.
    const qsizetype textStart = skipWhiteSpace(line, hashes);
    if (textStart == hashes)
        return std::nullopt;
    // Trailing blanks stay in the text, unlike in list items, and "# " alone is a header with an
    // empty text.
    const qsizetype textEnd = endOfDotRun(line, textStart);
    return HeaderMatch{int(hashes), line.sliced(textStart, textEnd - textStart)};
}

struct ImageMatch {
    QStringView alt;
    QStringView src;
};

// ^!\[(.*?)\]\((.*?)\) — the alt text is the shortest run that is followed by "](" and a
// closing ")" on the same line. Once the search for ")" has failed, every longer alt text would
// search a part of the same stretch, so there is no match at all.
std::optional<ImageMatch> matchImage(QStringView t) {
    if (!t.startsWith(u"!["))
        return std::nullopt;
    for (qsizetype i = 2; i < t.size(); ++i) {
        // A "]" without "(" behind it belongs to the alt text: "![a]b](c)" gives alt "a]b" and src
        // "c".
        if (t[i] == u']' && i + 1 < t.size() && t[i + 1] == u'(') {
            qsizetype j = i + 2;
            while (j < t.size() && t[j] != u')' && !isLineTerminator(t[j]))
                ++j;
            // The lengths leave out the delimiters: in "![a](b)" i is 3 and j is 6, so each part
            // is one character long. Text behind the ")" is ignored.
            if (j < t.size() && t[j] == u')')
                return ImageMatch{t.sliced(2, i - 2), t.sliced(i + 2, j - i - 2)};
            return std::nullopt;
        }
        if (isLineTerminator(t[i]))
            return std::nullopt;
    }
    return std::nullopt;
}

MarkdownNode textNode(const QString &type, QString text) {
    return MarkdownNode{type, std::move(text)};
}

QString quoted(const QString &s) {
    QString out = s;
    // Backslashes go first; later, this step would double the ones added for quotes and line ends.
    out.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    out.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
    return u'\'' + out + u'\'';
}

QString describeNode(const MarkdownNode &node) {
    if (node.type == u"paragraph")
        return QStringLiteral("paragraph(%1)").arg(quoted(node.text()));
    if (node.type == u"hr")
        return QStringLiteral("hr");
    if (node.type == u"header")
        return QStringLiteral("header%1(%2)")
            .arg(node.intAttribute(QStringLiteral("level")))
            .arg(quoted(node.textAttribute(QStringLiteral("text"))));
    if (node.type == u"code")
        return QStringLiteral("code(%1,%2)")
            .arg(quoted(node.textAttribute(QStringLiteral("language"))),
                 quoted(node.textAttribute(QStringLiteral("code"))));
    if (node.type == u"image")
        return QStringLiteral("image(%1,%2)")
            .arg(quoted(node.textAttribute(QStringLiteral("alt"))),
                 quoted(node.textAttribute(QStringLiteral("src"))));
    if (node.type.endsWith(u"_item")) {
        QString out = node.type;
        // Number, check mark and children are written only when the attribute exists, so an
        // unchecked item stays distinct from one without a box.
        if (const auto number = node.optionalTextAttribute(QStringLiteral("number")))
            out += u'#' + *number;
        if (const auto checked = node.boolAttribute(QStringLiteral("checked")))
            out += *checked ? QStringLiteral("[x]") : QStringLiteral("[ ]");
        out += u'(' + quoted(node.textAttribute(QStringLiteral("text")));
        for (const MarkdownNode &child : node.listAttribute(QStringLiteral("children")))
            out += u' ' + describeNode(child);
        return out + u')';
    }
    if (std::holds_alternative<MarkdownNodeList>(node.content)) {
        QStringList items;
        for (const MarkdownNode &item : node.nodes())
            items << describeNode(item);
        return node.type + u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    // Reached by a type not named above whose content is no node list.
    return node.type + QStringLiteral("(?)");
}

} // namespace

QString MarkdownNode::text() const {
    if (const auto *s = std::get_if<QString>(&content))
        return *s;
    return {};
}

const MarkdownNodeList &MarkdownNode::nodes() const {
    if (const auto *list = std::get_if<MarkdownNodeList>(&content))
        return *list;
    return kNoNodes;
}

MarkdownValue MarkdownNode::attribute(const QString &key) const {
    // A missing key gives a default-constructed value, the monostate, the same as a node without
    // attributes.
    if (const auto *attributes = std::get_if<MarkdownAttributes>(&content))
        return attributes->value(key);
    return {};
}

QString MarkdownNode::textAttribute(const QString &key) const {
    // A missing key, an attribute of another type and an empty text look alike here;
    // optionalTextAttribute() tells the empty text from the other two.
    return optionalTextAttribute(key).value_or(QString());
}

std::optional<QString> MarkdownNode::optionalTextAttribute(const QString &key) const {
    if (const auto *attributes = std::get_if<MarkdownAttributes>(&content)) {
        const auto it = attributes->constFind(key);
        if (it != attributes->cend())
            if (const auto *s = std::get_if<QString>(&*it))
                return *s;
    }
    return std::nullopt;
}

int MarkdownNode::intAttribute(const QString &key) const {
    const MarkdownValue value = attribute(key);
    if (const auto *i = std::get_if<int>(&value))
        return *i;
    // Header levels run from 1 to 6, so 0 cannot be mistaken for one.
    return 0;
}

std::optional<bool> MarkdownNode::boolAttribute(const QString &key) const {
    const MarkdownValue value = attribute(key);
    if (const auto *b = std::get_if<bool>(&value))
        return *b;
    return std::nullopt;
}

const MarkdownNodeList &MarkdownNode::listAttribute(const QString &key) const {
    // Looks into the map itself, because attribute() returns a copy and a reference into that
    // would dangle. The result holds only while the node is neither changed nor destroyed.
    if (const auto *attributes = std::get_if<MarkdownAttributes>(&content)) {
        const auto it = attributes->constFind(key);
        if (it != attributes->cend())
            if (const auto *list = std::get_if<MarkdownNodeList>(&*it))
                return *list;
    }
    return kNoNodes;
}

QString describeMarkdown(const MarkdownNodeList &nodes) {
    QStringList parts;
    for (const MarkdownNode &node : nodes)
        parts << describeNode(node);
    return parts.join(QStringLiteral(" | "));
}

// The indentation (\s*) is maximal: every alternative starts with "-" or a digit, neither of
// which is white space, so giving back indentation never helps a match.
std::optional<ListLinePattern::Match> ListLinePattern::match(QStringView line) const {
    const qsizetype n = line.size();
    const qsizetype i = skipWhiteSpace(line, 0);
    if (i >= n)
        return std::nullopt;
    Match m;
    m.indent = i;
    if (line[i] == u'-') {
        // -\s\[( |x)\].* : exactly one white-space character, a blank or a lower-case x.
        if (i + 4 < n && isWhiteSpace(line[i + 1]) && line[i + 2] == u'[' &&
            (line[i + 3] == u' ' || line[i + 3] == u'x') && line[i + 4] == u']') {
            m.kind = Kind::Todo;
            m.box = line[i + 3];
            // The item starts at the dash, without the indentation; parseList() relies on "- [x]"
            // being its first five characters.
            m.item = line.sliced(i, endOfDotRun(line, i + 5) - i);
            return m;
        }
        // -\s+.*
        const qsizetype afterBlank = skipWhiteSpace(line, i + 1);
        // A box that failed the test above ends up here: "- [X] a" is a bullet with the text "[X]
        // a". "---" has no white space after its first dash and is no list line.
        if (afterBlank == i + 1)
            return std::nullopt;
        m.kind = Kind::Bullet;
        m.item = line.sliced(i, endOfDotRun(line, afterBlank) - i);
        return m;
    }
    // \d+\.\s+.*  (\d is ASCII only)
    qsizetype j = i;
    while (j < n && isAsciiDigit(line[j]))
        ++j;
    if (j == i || j >= n || line[j] != u'.')
        return std::nullopt;
    const qsizetype afterBlank = skipWhiteSpace(line, j + 1);
    if (afterBlank == j + 1)
        return std::nullopt;
    m.kind = Kind::Numbered;
    m.item = line.sliced(i, endOfDotRun(line, afterBlank) - i);
    return m;
}

int MarkdownParser::getIndentLevel(QStringView line, const ListLinePattern &pattern) {
    const auto m = pattern.match(line);
    // Counts characters, not columns: a tab adds one, just as a blank does.
    return m ? int(m->indent) : 0;
}

MarkdownNode MarkdownParser::parseList(ParserState &state, const ListLinePattern &pattern) {
    const qsizetype count = state.lines.size();
    // Expects the cursor on a list line, which both callers check first; on any other line nothing
    // is consumed and the node has an empty type.
    const int listIndent = state.index < count ? getIndentLevel(state.lines[state.index], pattern) : 0;
    QString kind;
    MarkdownNodeList items;

    while (state.index < count) {
        const auto m = pattern.match(state.lines[state.index]);
        // Deeper lines pass this test. With indents 0, 2, 1 the second line becomes a child of the
        // first, the nested call stops at the third, and that one joins the outer list as its
        // second item.
        if (!m || m->indent < listIndent)
            break;

        QString itemKind;
        MarkdownAttributes attributes;
        std::optional<bool> checked;
        switch (m->kind) {
        case ListLinePattern::Kind::Todo:
            itemKind = QStringLiteral("todo");
            checked = m->box == u'x';
            attributes.insert(QStringLiteral("text"), m->item.sliced(5).trimmed().toString());
            break;
        case ListLinePattern::Kind::Bullet:
            itemKind = QStringLiteral("ul");
            // The match guarantees a dash and one white-space character, so the cut stays in range
            // even for an item without text.
            attributes.insert(QStringLiteral("text"), m->item.sliced(2).trimmed().toString());
            break;
        case ListLinePattern::Kind::Numbered: {
            itemKind = QStringLiteral("ol");
            const qsizetype dot = m->item.indexOf(u'.');
            // The number stays as written, "007" included; nothing checks that numbers follow one
            // another.
            attributes.insert(QStringLiteral("number"), m->item.first(dot).trimmed().toString());
            attributes.insert(QStringLiteral("text"), m->item.sliced(dot + 1).trimmed().toString());
            break;
        }
        }
        // The first item fixes the kind. On a mismatch the cursor has not moved yet, so the line
        // is still there for the caller: when a nested bullet list meets "1. c", an outer bullet
        // list stops at it too, and parse() opens a new list.
        if (kind.isEmpty())
            kind = itemKind;
        else if (kind != itemKind)
            break; // another kind at this level: the caller starts a new list with it

        ++state.index;

        // Every nested call consumes at least its first line, so the recursion always ends.
        if (state.index < count) {
            // Compared with this item's indent, not listIndent, so only a line deeper than the one
            // just read opens a nested list.
            const auto next = pattern.match(state.lines[state.index]);
            if (next && next->indent > m->indent)
                attributes.insert(QStringLiteral("children"),
                                  MarkdownNodeList{parseList(state, pattern)});
        }
        if (checked)
            attributes.insert(QStringLiteral("checked"), *checked);
        items.push_back(MarkdownNode{kind + QStringLiteral("_item"), std::move(attributes)});
    }
    return MarkdownNode{kind, std::move(items)};
}

MarkdownNodeList MarkdownParser::parse() const {
    static const ListLinePattern listPattern;
    ParserState state;
    // The lines are views into _source; the nodes get copies of their texts and do not depend on
    // it.
    state.lines = QStringView(_source).split(u'\n');
    state.index = 0;
    const qsizetype count = state.lines.size();
    MarkdownNodeList nodes;

    while (state.index < count) {
        const QStringView line = state.lines[state.index];
        // Headers and lists are matched on the raw line, the other kinds on the trimmed one: "  #
        // a" is a paragraph, while "  ---" is still a rule.
        const QStringView trimmed = line.trimmed();

        if (trimmed.isEmpty()) {
            nodes.push_back(textNode(QStringLiteral("paragraph"), QString()));
            // Runs of blank lines collapse only while at least three lines follow, so each
            // blank line among the last three keeps its own empty paragraph.
            if (state.index + 1 < count - 2) {
                // A run is skipped to its end, even into the last three lines. After "a", four
                // blank lines make count 5 and 2 < 3 holds: one paragraph. Three make count 4, 2 <
                // 2 fails, and three paragraphs result.
                while (state.index + 1 < count && state.lines[state.index + 1].trimmed().isEmpty())
                    ++state.index;
            }
            ++state.index;
            continue;
        }
        if (trimmed == u"---") {
            nodes.push_back(MarkdownNode{QStringLiteral("hr"), {}});
            ++state.index;
            continue;
        }
        if (const auto header = matchHeader(line)) {
            MarkdownAttributes attributes;
            attributes.insert(QStringLiteral("level"), header->level);
            attributes.insert(QStringLiteral("text"), header->text.toString());
            nodes.push_back(MarkdownNode{QStringLiteral("header"), std::move(attributes)});
            ++state.index;
            continue;
        }
        if (listPattern.match(line)) {
            // parseList() moves the cursor itself, by at least one line since this line matched.
            nodes.push_back(parseList(state, listPattern));
            continue;
        }
        if (trimmed.startsWith(u"```")) {
            const QString language = trimmed.sliced(3).trimmed().toString();
            ++state.index;
            QString body;
            // Lines inside the block are taken raw, so markdown in them is not interpreted.
            // Whatever follows the closing backticks on their line is dropped.
            while (state.index < count && !state.lines[state.index].trimmed().startsWith(u"```")) {
                body += state.lines[state.index];
                body += u'\n';
                ++state.index;
            }
            ++state.index; // the closing fence, or past the end when none closes the block
            MarkdownAttributes attributes;
            attributes.insert(QStringLiteral("language"), language);
            // Trimming the whole body removes the last line end, but also the first line's
            // indentation; later lines keep theirs.
            attributes.insert(QStringLiteral("code"), body.trimmed());
            nodes.push_back(MarkdownNode{QStringLiteral("code"), std::move(attributes)});
            continue;
        }
        if (const auto image = matchImage(trimmed)) {
            MarkdownAttributes attributes;
            attributes.insert(QStringLiteral("alt"), image->alt.toString());
            attributes.insert(QStringLiteral("src"), image->src.toString());
            nodes.push_back(MarkdownNode{QStringLiteral("image"), std::move(attributes)});
            ++state.index;
            continue;
        }
        // Each remaining line becomes its own paragraph; neighbouring lines are not joined.
        nodes.push_back(textNode(QStringLiteral("paragraph"), trimmed.toString()));
        ++state.index;
    }
    return nodes;
}

} // namespace quillmere
