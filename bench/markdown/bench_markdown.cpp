// How long one re-parse takes while an answer streams in: the whole text so far is parsed again
// and every paragraph, header and item text is cut into inline runs, as the renderer does on
// every appended piece. Prints the mean time per re-parse over prefixes growing by 20 characters.

#include "markdown_render/inline_spans.h"
#include "markdown_render/markdown_parser.h"

#include <QString>

#include <chrono>
#include <cstdio>

using namespace quillmere;

namespace {

// Times the parser on one sample answer repeated until it is long enough. `main` cuts two texts
// from it, and `run` measures each, first over growing prefixes and then whole. Both loops pass
// the parsed nodes to `spansOf`, whose run counts go into a printed checksum, so the work has a
// result that is used.
const QString kAnswer = QStringLiteral(
    "## 为什么会拖延\n"
    "拖延往往不是因为**懒**，而是因为任务看起来*太大*、太模糊，或者让人担心做不好。#拖延 #情绪\n"
    "\n"
    "### 第一步：把任务拆小\n"
    "1. 打开文档，只写下标题\n"
    "2. 列出三个你**已经知道**的要点\n"
    "   - 不需要完整的句子\n"
    "   - 用关键词就够了\n"
    "3. 为每个要点写一句话\n"
    "\n"
    "### 第二步：两分钟承诺\n"
    "- [x] 关掉手机通知\n"
    "- [ ] 设置一个 `25` 分钟的计时器\n"
    "- [ ] 只做第一件事，做完就可以休息\n"
    "\n"
    "---\n"
    "#### 小提示\n"
    "如果还是开始不了，试试 ***先做最容易的部分***。完成一小步，就会有 __动力__ 继续。\n"
    "~~等有心情再做~~ 不如现在就做五分钟。\n"
    "```text\n"
    "09:00 - 09:25 写提纲\n"
    "09:25 - 09:30 休息\n"
    "```\n"
    "![专注](https://example.com/focus.png)\n"
    "记住：*开始*比*完美*更重要。#行动 #tag2026\n"
    "\n"
    "## 今天的计划\n"
    "1. 上午完成提纲和第一节的草稿，不求完美，只要写下来\n"
    "2. 下午修改第一节，顺便整理参考资料\n"
    "3. 晚上回顾进度，给自己一个小奖励\n"
    "- 如果感到焦虑，做三次深呼吸\n"
    "- 如果分心了，把想法写在纸上，稍后处理\n"
    "  - 回到当前这一步\n"
    "最后，别忘了为每一个完成的小步骤庆祝一下！你已经比昨天的自己更进一步了。\n");

int spansOf(const MarkdownNodeList &nodes) {
    int runs = 0;
    for (const MarkdownNode &node : nodes) {
        // A paragraph gives its text through `text()`; for the other node types it is read from
        // the "text" attribute.
        if (node.type == u"paragraph")
            runs += int(_getInlineSpans(node.text()).size());
        else
            runs += int(_getInlineSpans(node.textAttribute(QStringLiteral("text"))).size());
        for (const MarkdownNode &item : node.nodes()) {
            runs += int(_getInlineSpans(item.textAttribute(QStringLiteral("text"))).size());
            // Nested nodes hang off the item as its "children", so without this recursion the text
            // of indented items would be left out of the measured work.
            runs += spansOf(item.listAttribute(QStringLiteral("children")));
        }
    }
    return runs;
}

void run(const QString &answer, const char *label) {
    using clock = std::chrono::steady_clock;
    const qsizetype step = 20;
    long long sink = 0;
    const int rounds = 200;
    long long reparses = 0;
    const auto start = clock::now();
    for (int round = 0; round < rounds; ++round) {
        // The bound reaches one step past the end so that the last, shorter piece counts too: 2048
        // characters give ends 20, 40 up to 2040, then 2060, which `std::min` clamps to 2048, so
        // 103 prefixes a round.
        for (qsizetype end = step; end < answer.size() + step; end += step) {
            const MarkdownNodeList nodes = MarkdownParser(answer.first(std::min(end, answer.size()))).parse();
            sink += spansOf(nodes) + qsizetype(nodes.size());
            ++reparses;
        }
    }
    const double totalMs = std::chrono::duration<double, std::milli>(clock::now() - start).count();

    const auto fullStart = clock::now();
    for (int i = 0; i < 2000; ++i)
        sink += spansOf(MarkdownParser(answer).parse());
    const double fullMs = std::chrono::duration<double, std::milli>(clock::now() - fullStart).count() / 2000;

    std::printf("%s: %lld characters (%lld bytes of UTF-8), pieces of %lld characters\n", label,
                static_cast<long long>(answer.size()), static_cast<long long>(answer.toUtf8().size()),
                static_cast<long long>(step));
    std::printf("  re-parse plus spans, mean over %lld prefixes: %.4f ms\n", reparses, totalMs / double(reparses));
    std::printf("  whole answer, parse plus spans: %.4f ms   (checksum %lld)\n", fullMs, sink);
}

} // namespace

int main() {
    QString answer = kAnswer;
    // `first(2048)` below needs at least that many characters. UTF-8 never takes fewer bytes than
    // the string has UTF-16 units, so the byte cut is covered as well.
    while (answer.size() < 2048)
        answer += kAnswer;
    // About 2 KB counted both ways: in bytes of UTF-8 (mostly Chinese) and in characters.
    run(QString::fromUtf8(answer.toUtf8().left(2048)), "2 KB of UTF-8");
    run(answer.first(2048), "2048 characters");
    return 0;
}
