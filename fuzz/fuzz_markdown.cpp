// Feeds arbitrary bytes to the markdown parser and the inline-span tokenizer: as UTF-8 text, where
// the results must also equal those of the regular-expression reading of the rules, and as raw
// UTF-16 code units, which may hold lone surrogates.

#include "markdown_render/inline_spans.h"
#include "markdown_render/markdown_parser.h"
#include "reference_markdown.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace quillmere;

namespace {

void spansOfTexts(const MarkdownNodeList &nodes) {
    for (const MarkdownNode &node : nodes) {
        (void)_getInlineSpans(node.text());
        (void)_getInlineSpans(node.textAttribute(QStringLiteral("text")));
        spansOfTexts(node.nodes());
        spansOfTexts(node.listAttribute(QStringLiteral("children")));
    }
}

QString joined(const std::vector<InlineSpan> &spans) {
    QString out;
    for (const InlineSpan &s : spans)
        out += QString::number(int(s.style)) + u':' + s.text + u'\x1f';
    return out;
}

[[noreturn]] void mismatch(const char *what, const QString &input, const QString &mine, const QString &ref) {
    std::fprintf(stderr, "%s differs for %s\n  mine: %s\n  ref:  %s\n", what,
                 input.toUtf8().toPercentEncoding().constData(), qUtf8Printable(mine), qUtf8Printable(ref));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16)
        return 0;

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const MarkdownNodeList nodes = MarkdownParser(text).parse();
    if (nodes.empty())
        std::abort(); // every text has at least one line, and every line yields a node or is consumed
    spansOfTexts(nodes);
    const QString mine = describeMarkdown(nodes);
    const QString ref = describeMarkdown(reference::parse(text));
    if (mine != ref)
        mismatch("parse", text, mine, ref);
    const QString mySpans = joined(_getInlineSpans(text));
    const QString refSpans = joined(reference::inlineSpans(text));
    if (mySpans != refSpans)
        mismatch("spans", text, mySpans, refSpans);

    const QString units = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    const MarkdownNodeList unitNodes = MarkdownParser(units).parse();
    spansOfTexts(unitNodes);
    (void)_getInlineSpans(units);
    (void)describeMarkdown(unitNodes);
    return 0;
}
