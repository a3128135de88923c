/*
 * Checks the Markdown block parser and the inline span matcher by writing their results as short
 * strings and comparing these with expected ones. A slot whose name ends in _data fills a table,
 * and the slot of the same name without that ending runs once for each row. Other slots read node
 * fields directly, follow the line index that parseList leaves behind, or feed very deep and very
 * long input. The last test gives random documents to this code and to a reference matcher, and
 * the two string forms must be equal.
 */
#include "markdown_render/inline_spans.h"
#include "markdown_render/markdown_parser.h"
#include "reference_markdown.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace quillmere;

namespace {

// Nodes are compared through the text describeMarkdown writes, so a field it does not print cannot
// make a row fail. nodeShapes reads the fields themselves.
QString parsed(const QString &source) { return describeMarkdown(MarkdownParser(source).parse()); }

QString spansText(const std::vector<InlineSpan> &spans) {
    // Indexed by the numeric value of the span's style, so the order here must follow the order of
    // that enumeration. A new style needs an entry before spansText can print it; without one the
    // index runs past the array.
    static const char *names[] = {"P", "BI", "B", "I", "S", "C", "T"};
    QStringList parts;
    for (const InlineSpan &s : spans) {
        QString text = s.text;
        // Both characters are hard to see in a failure message, so they are written as escapes
        // that an expected string can spell out.
        text.replace(u'\r', QStringLiteral("\\r")).replace(QChar(0x2028), QStringLiteral("\\u2028"));
        parts << QString::fromLatin1(names[int(s.style)]) + u'(' + text + u')';
    }
    // No spans at all give an empty string, which is not the same as P(), the form of one plain
    // run without text.
    return parts.join(u'|');
}

QString spans(const QString &text) { return spansText(_getInlineSpans(text)); }

// Random documents made of the pieces the rules care about, so that collisions between rules
// (fences, list marks, blank runs, CRLF, Unicode blanks, marks and tags) come up often.
QString randomDocument(QRandomGenerator &rng) {
    // Several pieces are halves or fragments that only mean something next to others: "![" and
    // "](" and ")" can form an image, "*" beside "**" makes three marks, and "- " before "[x]"
    // makes a check item.
    static const QStringList pieces = {
        QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral(" "), QStringLiteral("\t"),
        QStringLiteral("\u3000"), QStringLiteral("\u00a0"), QStringLiteral("\u2028"),
        QStringLiteral("#"), QStringLiteral("-"), QStringLiteral("- "), QStringLiteral("[x]"),
        QStringLiteral("[ ]"), QStringLiteral("[X]"), QStringLiteral("1. "), QStringLiteral("12."),
        QStringLiteral("```"), QStringLiteral("---"), QStringLiteral("!["), QStringLiteral("]("),
        QStringLiteral(")"), QStringLiteral("]"), QStringLiteral("*"), QStringLiteral("**"),
        QStringLiteral("_"), QStringLiteral("~~"), QStringLiteral("`"), QStringLiteral("a"),
        QStringLiteral("中文"), QStringLiteral("7"), QStringLiteral("."), QStringLiteral("\r"),
    };
    QString out;
    // The upper bound is exclusive, so a document has 0 to 39 pieces and the empty document is
    // among them.
    const int count = rng.bounded(0, 40);
    for (int i = 0; i < count; ++i)
        out += pieces[rng.bounded(pieces.size())];
    // The count is drawn first and then one number per piece from the same generator. Changing the
    // piece list or the bounds therefore changes the documents that follow from a given seed.
    return out;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration, so a new test needs no registration beyond being declared here.
class TestMarkdownParser : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("nodes");

        // Blank lines: a run in the body is one empty paragraph; among the last three lines
        // each blank line is its own.
        QTest::newRow("empty text") << "" << "paragraph('')";
        // The source splits into seven lines, a, three blanks, b, c and d. The last three are b, c
        // and d, so the blanks all lie in the body and collapse into one empty paragraph.
        QTest::newRow("blank run in the body")
            << "a\n\n\n\nb\nc\nd"
            << "paragraph('a') | paragraph('') | paragraph('b') | paragraph('c') | paragraph('d')";
        // Splitting gives a and three blank lines, and those three are exactly the last three
        // lines, so each one is kept.
        QTest::newRow("three trailing line breaks")
            << "a\n\n\n" << "paragraph('a') | paragraph('') | paragraph('') | paragraph('')";
        // Here there are six lines, x and five blanks. The run starts at index 1, before the last
        // three, and is then swallowed to its end, so even the blanks among the last three add
        // nothing.
        QTest::newRow("five trailing line breaks") << "x\n\n\n\n\n" << "paragraph('x') | paragraph('')";
        QTest::newRow("two blanks then one last line")
            << "a\n\n\nb" << "paragraph('a') | paragraph('') | paragraph('') | paragraph('b')";
        // Of the five lines the last three start at index 2, but the run starts at index 1. It
        // counts as a body run and gives one paragraph, while the row above, one line shorter,
        // gives two.
        QTest::newRow("two blanks then two lines")
            << "a\n\n\nb\nc" << "paragraph('a') | paragraph('') | paragraph('b') | paragraph('c')";
        QTest::newRow("white-space lines are blank")
            << "a\n \t\n\u3000\u00a0\nb\nc\nd"
            << "paragraph('a') | paragraph('') | paragraph('b') | paragraph('c') | paragraph('d')";
        // Splitting at line feeds leaves a carriage return on each of these lines, and a line
        // holding only that is still blank.
        QTest::newRow("CRLF blank run")
            << "a\r\n\r\n\r\n\r\nb\r\nc\r\nd"
            << "paragraph('a') | paragraph('') | paragraph('b') | paragraph('c') | paragraph('d')";
        QTest::newRow("lines are never joined") << "one\ntwo" << "paragraph('one') | paragraph('two')";
        QTest::newRow("paragraph trimmed of Unicode blanks")
            << "\u00a0 text \u3000" << "paragraph('text')";

        // Rules and headers.
        QTest::newRow("hr") << "---" << "hr";
        QTest::newRow("hr indented with blanks around") << "  ---\t" << "hr";
        QTest::newRow("four dashes are text") << "----" << "paragraph('----')";
        // A rule needs three dashes side by side. With blanks between them the first dash is a
        // list mark and the rest is the item's text.
        QTest::newRow("spaced dashes are a bullet") << "- - -" << "ul[ul_item('- -')]";
        QTest::newRow("header levels") << "# a\n###### f"
                                       << "header1('a') | header6('f')";
        QTest::newRow("seven hashes are text") << "####### g" << "paragraph('####### g')";
        // Header text keeps its trailing blanks, unlike paragraph text, which is trimmed at both
        // ends.
        QTest::newRow("header keeps trailing blanks") << "## Title  " << "header2('Title  ')";
        QTest::newRow("header skips the whole blank run") << "#  \t x" << "header1('x')";
        QTest::newRow("indented header is a paragraph") << "  # Title" << "paragraph('# Title')";
        QTest::newRow("header needs white space") << "#Title" << "paragraph('#Title')";
        QTest::newRow("ideographic space after hashes") << "#\u3000标题" << "header1('标题')";
        QTest::newRow("no-break space after hashes") << "##\u00a0x" << "header2('x')";
        QTest::newRow("CRLF header drops the carriage return")
            << "# a\r\nb" << "header1('a') | paragraph('b')";
        // The carriage return is the white space the header needs.
        QTest::newRow("lone hash before CRLF is an empty header") << "#\r\nx" << "header1('') | paragraph('x')";
        QTest::newRow("lone hash before LF is text") << "#\nx" << "paragraph('#') | paragraph('x')";

        // Lists.
        QTest::newRow("nested bullets")
            << "- a\n  - b\n  - c\n- d"
            << "ul[ul_item('a' ul[ul_item('b'), ul_item('c')]), ul_item('d')]";
        // A list holds items of one kind. A different mark at the same indentation ends the list,
        // and the line then starts a new one.
        QTest::newRow("bullet then numbered at one indentation")
            << "- a\n1. b" << "ul[ul_item('a')] | ol[ol_item#1('b')]";
        QTest::newRow("ticked and open check items")
            << "- [x] done\n- [ ] open" << "todo[todo_item[x]('done'), todo_item[ ]('open')]";
        QTest::newRow("upper-case X is a bullet") << "- [X] big" << "ul[ul_item('[X] big')]";
        QTest::newRow("two blanks before the box make a bullet")
            << "-  [x] two" << "ul[ul_item('[x] two')]";
        QTest::newRow("tab before the box is one white space")
            << "-\t[x] tab" << "todo[todo_item[x]('tab')]";
        QTest::newRow("check item without text") << "- [ ]" << "todo[todo_item[ ]('')]";
        QTest::newRow("numbers kept as written")
            << "3. a\n3. b\n3. c" << "ol[ol_item#3('a'), ol_item#3('b'), ol_item#3('c')]";
        QTest::newRow("number without white space is text") << "7.seven" << "paragraph('7.seven')";
        QTest::newRow("full-width digits are no number") << "\uff11. a" << "paragraph('\uff11. a')";
        QTest::newRow("dash without white space is text") << "-item" << "paragraph('-item')";
        QTest::newRow("no-break space after the dash") << "-\u00a0item" << "ul[ul_item('item')]";
        QTest::newRow("nested list of another kind")
            << "- a\n  1. b\n  2. c\n- d"
            << "ul[ul_item('a' ol[ol_item#1('b'), ol_item#2('c')]), ul_item('d')]";
        // The indentations are 0, 4 and 2. The line with c is too shallow for b's list, and the
        // outer list accepts it although it is deeper than a.
        QTest::newRow("item between indentations continues the outer list")
            << "- a\n    - b\n  - c" << "ul[ul_item('a' ul[ul_item('b')]), ul_item('c')]";
        // The nested bullet list ends at the check item; so does the numbered list, which
        // leaves the check item to a list of its own.
        QTest::newRow("kind change inside a nested list ends both lists")
            << "1. a\n   - b\n   - [x] c\n2. d"
            << "ol[ol_item#1('a' ul[ul_item('b')])] | todo[todo_item[x]('c')] | ol[ol_item#2('d')]";
        // The numbered list ends because c has another mark. The outer list is a bullet list too,
        // so it takes c as its own item, although c stands at indentation 2.
        QTest::newRow("same-kind line at the nested indentation joins the outer list")
            << "- a\n  1. b\n  - c" << "ul[ul_item('a' ol[ol_item#1('b')]), ul_item('c')]";
        // The tab and the single blank both count as 1, so b and c are in the same nested list.
        QTest::newRow("tab counts as one character of indentation")
            << "- a\n\t- b\n - c" << "ul[ul_item('a' ul[ul_item('b'), ul_item('c')])]";
        QTest::newRow("ideographic space indents")
            << "- a\n\u3000- b" << "ul[ul_item('a' ul[ul_item('b')])]";
        QTest::newRow("blank line splits a list")
            << "- a\n\n- b" << "ul[ul_item('a')] | paragraph('') | ul[ul_item('b')]";
        // The first item sets the list's indentation, here 2. The line at 0 is shallower, so it
        // ends that list and opens a second one.
        QTest::newRow("indented first item") << "  - a\n- b" << "ul[ul_item('a')] | ul[ul_item('b')]";
        // The final line break leaves one empty line after the list, hence the extra empty
        // paragraph.
        QTest::newRow("CRLF items")
            << "- [x] a\r\n- [ ] b\r\n" << "todo[todo_item[x]('a'), todo_item[ ]('b')] | paragraph('')";
        // The rest of the line after the carriage return is dropped, not moved to another node.
        QTest::newRow("item text stops at a carriage return") << "- a\rb" << "ul[ul_item('a')]";

        // Code fences.
        QTest::newRow("fenced code")
            << "```text\n  code line\n```" << "code('text','code line')";
        QTest::newRow("fence runs to the end")
            << "```\nx\n# not a header" << "code('','x\\n# not a header')";
        QTest::newRow("indented fences and language")
            << "  ```py  \nA\n   ```\nafter" << "code('py','A') | paragraph('after')";
        QTest::newRow("lines inside code are not examined")
            << "```\n- a\n\n\n\n---\n```" << "code('','- a\\n\\n\\n\\n---')";
        // Only the carriage return at the very end is trimmed. The one after a lies inside the
        // code and stays, which shows that lines are not trimmed one by one.
        QTest::newRow("CRLF code keeps inner carriage returns")
            << "```js\r\na\r\nb\r\n```\r\nc" << "code('js','a\\r\\nb') | paragraph('c')";
        QTest::newRow("empty code block at the end") << "```" << "code('','')";
        // The word after the closing fence is lost: it becomes neither code nor a paragraph.
        QTest::newRow("closing fence with text still closes")
            << "```\na\n```c\nb" << "code('','a') | paragraph('b')";

        // Images.
        QTest::newRow("image drops trailing words")
            << "![猫](http://x/c.png) more words" << "image('猫','http://x/c.png')";
        QTest::newRow("indented image") << "  ![a](b)  " << "image('a','b')";
        // The alt text ends at the first "](", not at the first "]", so one bracket stays in it.
        QTest::newRow("shortest alt text that is closed")
            << "![a]](b)" << "image('a]','b')";
        QTest::newRow("unclosed image is text") << "![a](b" << "paragraph('![a](b')";
        QTest::newRow("empty image") << "![]()" << "image('','')";
    }

    void parse() {
        QFETCH(QString, source);
        QFETCH(QString, nodes);
        QCOMPARE(parsed(source), nodes);
    }

    void nodeShapes() {
        // The nine lines make seven nodes, because the two fences and the line between them are
        // one code node.
        const MarkdownNodeList nodes =
            MarkdownParser(QStringLiteral("## T\n1. a\n- [x] b\n---\n```c\nx\n```\n![p](q)\ntext")).parse();
        QCOMPARE(nodes.size(), size_t(7));
        QCOMPARE(nodes[0].type, QStringLiteral("header"));
        QCOMPARE(nodes[0].intAttribute(QStringLiteral("level")), 2);
        QVERIFY(std::holds_alternative<int>(nodes[0].attribute(QStringLiteral("level"))));
        // A reference into nodes, so the list must outlive it. The first child of a list node is
        // its first item.
        const MarkdownNode &ol = nodes[1].nodes().front();
        QCOMPARE(ol.type, QStringLiteral("ol_item"));
        QCOMPARE(ol.optionalTextAttribute(QStringLiteral("number")), QStringLiteral("1"));
        QVERIFY(!ol.boolAttribute(QStringLiteral("checked")).has_value());
        // An item without nested items has no children attribute at all, which is not the same as
        // holding an empty list.
        QVERIFY(std::holds_alternative<std::monostate>(ol.attribute(QStringLiteral("children"))));
        const MarkdownNode &todo = nodes[2].nodes().front();
        QCOMPARE(todo.boolAttribute(QStringLiteral("checked")), true);
        QVERIFY(std::holds_alternative<std::monostate>(todo.attribute(QStringLiteral("number"))));
        QVERIFY(std::holds_alternative<std::monostate>(nodes[3].content));
        QCOMPARE(nodes[4].textAttribute(QStringLiteral("language")), QStringLiteral("c"));
        QCOMPARE(nodes[5].textAttribute(QStringLiteral("src")), QStringLiteral("q"));
        QVERIFY(std::holds_alternative<QString>(nodes[6].content));
    }

    void getIndentLevel_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("indent");
        QTest::newRow("no indentation") << "- a" << 0;
        QTest::newRow("blanks") << "    1. a" << 4;
        QTest::newRow("tab is one") << "\t\t- [ ] a" << 2;
        QTest::newRow("mixed Unicode blanks") << " \u3000\u00a0- a" << 3;
        // The result 0 stands both for a list line at the left edge and for a line that is no list
        // item, so indentation alone does not tell the two apart.
        QTest::newRow("not a list line") << "    text" << 0;
        QTest::newRow("blank line") << "   " << 0;
    }

    void getIndentLevel() {
        QFETCH(QString, line);
        QFETCH(int, indent);
        QCOMPARE(MarkdownParser::getIndentLevel(line, ListLinePattern()), indent);
    }

    void parseListStopsAtFirstUnconsumedLine() {
        const QString source = QStringLiteral("intro\n- a\n  - b\n- c\n1. d\nend");
        ParserState state;
        state.lines = QStringView(source).split(u'\n');
        // The lines are views into source, which must therefore stay alive and unchanged as long
        // as state is used. Index 1 skips the intro line.
        state.index = 1;
        const MarkdownNode list = MarkdownParser::parseList(state, ListLinePattern());
        QCOMPARE(describeMarkdown({list}), QStringLiteral("ul[ul_item('a' ul[ul_item('b')]), ul_item('c')]"));
        QCOMPARE(state.index, qsizetype(4));
        const MarkdownNode numbered = MarkdownParser::parseList(state, ListLinePattern());
        QCOMPARE(numbered.type, QStringLiteral("ol"));
        QCOMPARE(state.index, qsizetype(5));
    }

    void deepNestingAndLongLines() {
        // Every line one blank deeper: one nested list per line.
        QString deep;
        // Line i has i blanks before its dash, from 0 to 399, so every line after the first opens
        // a list inside the previous item.
        for (int i = 0; i < 400; ++i)
            deep += QString(i, u' ') + QStringLiteral("- x\n");
        const MarkdownNodeList nodes = MarkdownParser(deep).parse();
        QCOMPARE(nodes.size(), size_t(2)); // the list and the empty last line
        int depth = 0;
        const MarkdownNode *list = &nodes.front();
        // Follows the first item of each list downwards and stops at an item without children.
        // From 400 nested lists that takes 399 steps.
        while (!list->nodes().empty() && !list->nodes().front().listAttribute(QStringLiteral("children")).empty()) {
            list = &list->nodes().front().listAttribute(QStringLiteral("children")).front();
            ++depth;
        }
        QCOMPARE(depth, 399);

        // Long runs of marks offer a match attempt at each position. A matcher that recursed per
        // character or rescanned the rest each time could overflow the stack or run very long
        // here.
        const QString marks = QString(100000, u'*') + QString(100000, u'_');
        QVERIFY(!_getInlineSpans(marks).empty());
        // None of the brackets is followed by a parenthesis, so the search for the end of the alt
        // text goes through the whole line and finds nothing.
        QCOMPARE(MarkdownParser(QStringLiteral("![") + QString(50000, u']')).parse().size(), size_t(1));
    }

    void inlineSpans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("runs");
        QTest::newRow("bold italic in the middle") << "a ***b*** c" << "P(a )|BI(b)|P( c)";
        // Three asterisks mean bold italic, but three underscores give bold, and none of the
        // underscores is left in the text.
        QTest::newRow("three underscores are bold only") << "___word___" << "B(word)";
        QTest::newRow("two marks of either kind") << "**x** and __y__" << "B(x)|P( and )|B(y)";
        QTest::newRow("one mark of either kind") << "*x* _y_" << "I(x)|P( )|I(y)";
        // Underscores open and close inside words as well, so the middle part turns italic and
        // both marks vanish.
        QTest::newRow("snake case") << "snake_case_word" << "P(snake)|I(case)|P(word)";
        // Content may be empty: two marks open, two close, and nothing lies between them.
        QTest::newRow("four asterisks") << "****" << "B()";
        QTest::newRow("two asterisks") << "**" << "I()";
        QTest::newRow("strike and code") << "~~gone~~ `x`" << "S(gone)|P( )|C(x)";
        QTest::newRow("single tilde is plain") << "~a~" << "P(~a~)";
        QTest::newRow("shortest content") << "*a* b*" << "I(a)|P( b*)";
        QTest::newRow("no nesting") << "**a *b* c**" << "B(a *b* c)";
        QTest::newRow("marks inside code stay") << "`**not bold**`" << "C(**not bold**)";
        // There is no closing run of three, so the match falls back to two marks and the third
        // asterisk becomes part of the content.
        QTest::newRow("three opened, two closed") << "***a**" << "B(*a)";
        // The two asterisks find no equal closing pair. They are then read as one opening and one
        // closing mark around nothing, and the underscores likewise.
        QTest::newRow("closing mark must equal the opening") << "**a__" << "I()|P(a)|I()";
        QTest::newRow("underscore wraps asterisks") << "_*m*_" << "I(*m*)";
        QTest::newRow("content never crosses a line end") << "*a\rb* c" << "P(*a\\rb* c)";
        QTest::newRow("nor a line separator") << "*a\u2028b*" << "P(*a\\u2028b*)";
        QTest::newRow("unclosed mark") << "2 * 3" << "P(2 * 3)";
        QTest::newRow("Chinese tag") << "看 #中文标签。" << "P(看 )|T(中文标签)|P(。)";
        QTest::newRow("letters and digits tag") << "#tag1 #A2b" << "T(tag1)|P( )|T(A2b)";
        QTest::newRow("hash with blank or punctuation stays") << "# a #! #" << "P(# a #! #)";
        QTest::newRow("full-width letters are no tag") << "#\uff21" << "P(#\uff21)";
        // A tag needs no blank or word boundary before its hash.
        QTest::newRow("hash inside a word") << "C#1" << "P(C)|T(1)";
        // The underscore is not a tag character, so the tag is only a, and the rest is matched
        // from there as italic.
        QTest::newRow("tag stops at underscore which then opens") << "#a_b_" << "T(a)|I(b)";
        QTest::newRow("empty text") << "" << "";
        QTest::newRow("plain text") << "普通文本" << "P(普通文本)";
    }

    void inlineSpans() {
        QFETCH(QString, text);
        QFETCH(QString, runs);
        QCOMPARE(spans(text), runs);
    }

    // The hand-written matchers against the ECMAScript patterns run by a regular-expression
    // engine, on documents built from the pieces the rules care about.
    void agreesWithThePatterns() {
        // The fixed seed yields the same documents in each run, so a failure can be repeated.
        QRandomGenerator rng(20261215);
        for (int i = 0; i < 20000; ++i) {
            const QString doc = randomDocument(rng);
            const QString mine = parsed(doc);
            const QString ref = describeMarkdown(reference::parse(doc));
            // Compared by hand instead of with QCOMPARE, so that the message can carry the
            // document. Percent encoding keeps its line ends and Unicode blanks readable.
            if (mine != ref)
                QFAIL(qPrintable(QStringLiteral("parse of %1:\n  %2\n  %3")
                                     .arg(QString::fromLatin1(doc.toUtf8().toPercentEncoding()), mine, ref)));
            // The span matcher gets the whole document, line breaks included, and not the text of
            // single nodes.
            const QString mySpans = spansText(_getInlineSpans(doc));
            const QString refSpans = spansText(reference::inlineSpans(doc));
            if (mySpans != refSpans)
                QFAIL(qPrintable(QStringLiteral("spans of %1:\n  %2\n  %3")
                                     .arg(QString::fromLatin1(doc.toUtf8().toPercentEncoding()), mySpans, refSpans)));
        }
    }
};

// The parser and the spans are plain data, so an application object without a window system is
// enough.
QTEST_GUILESS_MAIN(TestMarkdownParser)
#include "tst_markdown_parser.moc"
