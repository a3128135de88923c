#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>
#include <vector>

namespace quillmere {

struct MarkdownNode;
using MarkdownNodeList = std::vector<MarkdownNode>;

// An attribute value: nothing, a text, an integer, a truth value or a list of nodes.
using MarkdownValue = std::variant<std::monostate, QString, int, bool, MarkdownNodeList>;
using MarkdownAttributes = QMap<QString, MarkdownValue>;

// One block of a markdown text. `type` is one of "paragraph", "hr", "header", "code", "image",
// "ul", "ol", "todo", "ul_item", "ol_item", "todo_item"; `content` holds nothing ("hr"), a text
// ("paragraph"), the items of a list, or the attributes of the other kinds.
struct MarkdownNode {
    QString type;
    std::variant<std::monostate, QString, MarkdownAttributes, MarkdownNodeList> content;

    // Readers that give an empty value when the content has another shape, so that views never
    // have to check the shape first.
    QString text() const;
    const MarkdownNodeList &nodes() const;
    MarkdownValue attribute(const QString &key) const;
    QString textAttribute(const QString &key) const;
    int intAttribute(const QString &key) const;
    std::optional<bool> boolAttribute(const QString &key) const;
    std::optional<QString> optionalTextAttribute(const QString &key) const;
    const MarkdownNodeList &listAttribute(const QString &key) const;
};

// A compact text form of nodes, for tests and fuzzing: paragraph('a'), hr, header1('t'),
// code('lang','body'), image('alt','src'), ul[ul_item('a' ul[...]), ...], ol_item#3('a'),
// todo_item[x]('a') / todo_item[ ]('a'); top-level nodes are joined by " | ".
QString describeMarkdown(const MarkdownNodeList &nodes);

// The list-line pattern ^(\s*)(?:(-\s\[( |x)\].*)|(-\s+.*)|(\d+\.\s+.*)), matched by hand so that
// parsing stays linear and cannot fail.
class ListLinePattern {
public:
    enum class Kind { Todo, Bullet, Numbered };
    struct Match {
        qsizetype indent = 0; // length of group 1
        Kind kind = Kind::Bullet;
        QStringView item;     // group 2, 4 or 5
        QChar box;            // group 3 for a check item
    };
    std::optional<Match> match(QStringView line) const;
};

// The cursor the parsing routines share: the source cut at every "\n" (a "\r" before it stays at
// the end of its line) and the position of the line being examined.
struct ParserState {
    QList<QStringView> lines;
    qsizetype index = 0;
};

class MarkdownParser {
public:
    // The patterns as ECMAScript pattern text; the parser matches them by hand (see the .cpp).
    static constexpr const char16_t *kHeaderPattern = u"^(#{1,6})\\s+(.*)";
    static constexpr const char16_t *kListPattern =
        u"^(\\s*)(?:(-\\s\\[( |x)\\].*)|(-\\s+.*)|(\\d+\\.\\s+.*))";
    static constexpr const char16_t *kImagePattern = u"^!\\[(.*?)\\]\\((.*?)\\)";

    explicit MarkdownParser(QString source) : _source(std::move(source)) {}

    const QString &source() const { return _source; }

    // The top-level nodes, in the order of the lines that produced them. Never fails.
    MarkdownNodeList parse() const;

    // Reads one list from state.index on; leaves index at the first line it did not consume.
    static MarkdownNode parseList(ParserState &state, const ListLinePattern &pattern);

    // Length of the pattern's indentation group in the line; 0 when the line is no list line.
    static int getIndentLevel(QStringView line, const ListLinePattern &pattern);

private:
    QString _source;
};

} // namespace quillmere
