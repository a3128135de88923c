/*
 * Checks what the Markdown renderer hands to QML and what then appears in a window. The first
 * tests call MarkdownDocument and MarkdownTagChip directly and look at addresses, node maps, rich
 * text and a painted chip. The window tests share one rig, built before them. Each gives the rig a
 * new engine, loads the small host page, sets its source property and then finds the resulting
 * items by object name. A server inside the test supplies the one picture that is expected to
 * load.
 */
#include "app_rig.h"
#include "quick_items.h"
#include "app_setup.h"
#include "markdown_document.h"
#include "markdown_tag_chip.h"

#include <QBuffer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// The QML module is linked in statically and nothing else here refers to its plugin, so without
// this import the engine could not find the module's types.
Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Answers every request with one small orange PNG, so that a picture can load without network.
class PictureServer : public QTcpServer {
public:
    // The picture is encoded once, and each answer sends the same bytes.
    PictureServer() {
        QImage image(80, 40, QImage::Format_RGB32);
        image.fill(QColor(0xFF, 0x98, 0x00));
        QBuffer buffer(&_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes all pending connections at once, since several may be waiting when the signal
            // is handled.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // The length must match the bytes that follow, or the client would cut the
                    // picture short or wait for more.
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(_png.size()) + "\r\nConnection: close\r\n\r\n" + _png);
                    // Closes only after the buffered bytes are written, so the answer is not cut
                    // off.
                    socket->disconnectFromHost();
                });
                // Sockets are children of the server and would otherwise pile up until it is
                // destroyed.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The caller
        // checks isListening and reads serverPort.
        listen(QHostAddress::LocalHost, 0);
    }

private:
    QByteArray _png;
};

// The window's contents (see loadHostWindow).
const char *kHostBody = R"QML(
    property alias source: renderer.source
    Flickable {
        anchors.fill: parent
        contentHeight: renderer.height + 24
        MarkdownRenderer {
            id: renderer
            objectName: "renderer"
            x: 12
            y: 12
            width: parent.width - 24
        }
    }
)QML";

// The expected counts in rendersEveryKind come from this text, so a change here needs a change
// there. It holds six headers, three paragraphs, five lists counting the nested ones, one rule,
// one code block and three images. The only placeholder is %1 for the port, and another percent
// sign followed by a digit would disturb the replacement.
QString everyKind(quint16 port) {
    return QStringLiteral(
               "# 一级标题 Header 1\n## 二级标题 *斜体在标题里*\n### 三级标题\n#### 四级标题\n##### 五级标题\n###### 六级标题\n"
               "这是一段普通文字，含有 **粗体**、*斜体*、***粗斜体***、___粗体不斜___、~~删除线~~ 和 `行内代码`，"
               "还有标签 #学习计划 和 #tag2 在行内流动。\n"
               "snake_case_word and **** and #!\n"
               "- 第一项\n  - 嵌套项 a\n  - 嵌套项 b\n    1. 更深的编号\n- 第二项\n"
               "3. 第三步\n3. 还是三\n"
               "- [x] 已完成的事\n- [ ] 未完成的事\n"
               "---\n"
               "```python\n"
               "def very_long_function_name(argument_one, argument_two, argument_three, argument_four):\n"
               "    return argument_one + argument_two\n"
               "```\n"
               "![猫咪](http://127.0.0.1:9/cat.png) 后面的字会丢失\n"
               "![本地](file:///etc/hosts)\n"
               "![橙色](http://127.0.0.1:%1/orange.png)\n"
               "最后一段。")
        .arg(port);
}

// Expects the block's first child to be the Loader and returns the item it has loaded. The result
// is null when the block has no children or nothing is loaded yet, so callers that need the item
// check it first.
QQuickItem *loaderItem(QQuickItem *block) {
    const auto loaders = block->childItems();
    return loaders.isEmpty() ? nullptr : loaders.first()->property("item").value<QQuickItem *>();
}

// Hidden items are included, unlike in itemsNamed. The pattern may match anywhere in a name, so
// callers anchor it with ^ and, for an exact name, $.
QList<QQuickItem *> itemsMatching(QQuickWindow *window, const QRegularExpression &name) {
    QList<QQuickItem *> out;
    for (QQuickItem *item : allItems(window))
        if (name.match(item->objectName()).hasMatch())
            out << item;
    return out;
}

// Visible items of that name (hidden ones are the parts a block did not choose).
QList<QQuickItem *> itemsNamed(QQuickWindow *window, const QString &name) {
    QList<QQuickItem *> out;
    for (QQuickItem *item : allItems(window))
        if (item->objectName() == name && item->isVisible())
            out << item;
    return out;
}

// Gives the first visible match or null, without telling whether there are more. Where the number
// matters, the tests use itemsNamed.
QQuickItem *itemNamed(QQuickWindow *window, const QString &name) {
    const auto items = itemsNamed(window, name);
    return items.isEmpty() ? nullptr : items.first();
}

} // namespace

class TestMarkdownRenderer : public QObject, public test::WindowDriver {
    Q_OBJECT

    test::AppRig rig;

private slots:
    // Runs once before the other slots; the rig is reused, and only its engine is replaced by the
    // window tests.
    void initTestCase() { rig.build(QUrl(QStringLiteral("http://127.0.0.1:9"))); }

    void loadableImages_data() {
        QTest::addColumn<QString>("src");
        QTest::addColumn<bool>("loadable");
        QTest::newRow("http") << "http://example.com/a.png" << true;
        QTest::newRow("https") << "https://example.com/a.png" << true;
        // The scheme is matched without regard to case; QUrl itself turns it into lower case.
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/a.png" << true;
        QTest::newRow("file") << "file:///etc/hosts" << false;
        QTest::newRow("qrc") << "qrc:/Quillmere/Main.qml" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        QTest::newRow("relative") << "images/a.png" << false;
        QTest::newRow("ftp") << "ftp://example.com/a.png" << false;
        // The scheme alone is not enough: an address without a host is refused as well.
        QTest::newRow("no host") << "http:///a.png" << false;
        QTest::newRow("empty") << "" << false;
    }

    void loadableImages() {
        QFETCH(QString, src);
        QFETCH(bool, loadable);
        QCOMPARE(MarkdownDocument::isLoadableImage(src), loadable);
    }

    // What each block hands to QML: kinds, markers as written, the image fallback text, code lines.
    void documentNodes() {
        MarkdownDocument doc;
        QSignalSpy changed(&doc, &MarkdownDocument::nodesChanged);
        // The two items numbered 3 form one list and the two check items another, so ten lines of
        // source give five nodes.
        doc.setSource(QStringLiteral("3. a\n3. b\n- [x] c\n- [ ] d\n```\nx\r\ny\r\n```\n![猫](ftp://h/p) 丢掉\n- e"));
        // One new source means one signal, however many nodes it produces.
        QCOMPARE(changed.count(), 1);
        const QVariantList nodes = doc.nodes();
        QStringList types;
        for (const QVariant &n : nodes)
            types << n.toMap().value(QStringLiteral("type")).toString();
        QCOMPARE(types, (QStringList{"ol", "todo", "code", "image", "ul"}));
        const QVariantList numbered = nodes[0].toMap()[QStringLiteral("items")].toList();
        // The marker includes the full stop and the blank, so QML can show it as it is.
        QCOMPARE(numbered[0].toMap()[QStringLiteral("marker")].toString(), QStringLiteral("3. "));
        QCOMPARE(numbered[1].toMap()[QStringLiteral("marker")].toString(), QStringLiteral("3. "));
        const QVariantList checks = nodes[1].toMap()[QStringLiteral("items")].toList();
        QCOMPARE(checks[0].toMap()[QStringLiteral("checked")].toBool(), true);
        QCOMPARE(checks[1].toMap()[QStringLiteral("checked")].toBool(), false);
        // The parser keeps carriage returns inside code, as the row "CRLF code keeps inner
        // carriage returns" shows; they are removed on the way to QML.
        QCOMPARE(nodes[2].toMap()[QStringLiteral("code")].toString(), QStringLiteral("x\ny"));
        const QVariantMap image = nodes[3].toMap();
        // The fallback is the image's own markdown, without the words that followed it on the
        // line.
        QCOMPARE(image[QStringLiteral("fallback")].toString(), QStringLiteral("![猫](ftp://h/p)"));
        QCOMPARE(image[QStringLiteral("loadable")].toBool(), false);
        // An address that may not be loaded is not passed on at all, so QML has nothing to fetch
        // by mistake.
        QVERIFY(image[QStringLiteral("src")].toUrl().isEmpty());

        // Without a number attribute the marker falls back to 1.
        MarkdownNode unnumbered{QStringLiteral("ol_item"), MarkdownAttributes{}};
        QCOMPARE(MarkdownDocument::numberMarker(unnumbered), QStringLiteral("1. "));
    }

    void richTextRuns() {
        // The alpha value 0xDD is 221 in decimal, the last number in the rgba text expected below.
        const QColor ink = QColor::fromRgba(0xDD000000);
        const QString html = MarkdownDocument::richText(
            u"a <b> ***x*** ___y___ _z_ ~~s~~ `c` #标签 # no", 16, ink);
        QVERIFY2(html.contains(QStringLiteral("a &lt;b&gt; ")), qPrintable(html)); // plain runs escaped
        QVERIFY(html.contains(QStringLiteral("font-weight:700; font-style:italic;\">x<")));
        QVERIFY(html.contains(QStringLiteral("font-weight:700; font-style:normal;\">y<")));
        QVERIFY(html.contains(QStringLiteral("font-weight:400; font-style:italic;\">z<")));
        QVERIFY(html.contains(QStringLiteral("text-decoration:line-through;\">s<")));
        // Styled runs carry the default colour; the code run keeps the surrounding colour.
        QCOMPARE(html.count(QStringLiteral("color:rgba(0,0,0,221)")), 4);
        QVERIFY(html.contains(QStringLiteral("font-family:'monospace'; font-size:16px; background-color:#EEEEEE;\">c<")));
        // The tag is shown through an address that the chip class builds from its text. That
        // address stands in an HTML attribute and is therefore escaped.
        QVERIFY(html.contains(MarkdownTagChip::url(QStringLiteral("标签")).toHtmlEscaped()));
        QVERIFY(!html.contains(QStringLiteral("#标签")));
        QVERIFY(html.contains(QStringLiteral(" # no")));

        // The chip: the tag in white on green with room for the icon.
        const QImage chip = MarkdownTagChip::paint(QStringLiteral("标签"), 1);
        // At scale 1 a logical unit is one pixel, so the image must have the rounded logical size.
        QCOMPARE(chip.size(), MarkdownTagChip::size(QStringLiteral("标签")).toSize());
        QVERIFY(chip.width() > 5 + 15 + 5);
        // Halfway across and two pixels from the top lies plain background, clear of text, icon
        // and rounded corners.
        QCOMPARE(QColor(chip.pixel(chip.width() / 2, 2)), QColor(0x4C, 0xAF, 0x50));
        QCOMPARE(qAlpha(chip.pixel(0, 0)), 0); // rounded corner
    }

    void rendersEveryKind() {
        // A local of the test, so it keeps answering until the pictures below have loaded.
        PictureServer server;
        QVERIFY(server.isListening());
        rig.engine = std::make_unique<QQmlApplicationEngine>();
        // Attached before the host is loaded, because loading creates the items and evaluates
        // their bindings at once.
        rig.app->attachEngine(*rig.engine);
        window = rig.loadHost(QStringLiteral("markdown_test_host"), kHostBody);
        QVERIFY(window);
        window->setProperty("source", everyKind(server.serverPort()));
        drive(window);
        auto *renderer = itemNamed(window, QStringLiteral("renderer"));
        QVERIFY(renderer);

        // Headers in their level colours (red, deep orange, blue, blue accent, then near-black, in
        // shades that read on a light page), all 16 pixels and bold.
        const auto headers = itemsNamed(window, QStringLiteral("markdown_header"));
        // Must come before the loop: a failed comparison leaves the test, so the index into the
        // six colours stays in range.
        QCOMPARE(headers.size(), 6);
        const QStringList colours = {"#d32f2f", "#bf360c", "#1976d2", "#2962ff", "#212121", "#212121"};
        for (int i = 0; i < headers.size(); ++i) {
            QQuickItem *text = loaderItem(headers[i]);
            QVERIFY(text);
            // QColor::name gives only red, green and blue, so the alpha value is not part of this
            // comparison.
            QCOMPARE(text->property("color").value<QColor>().name(), colours[i]);
            const QFont font = text->property("font").value<QFont>();
            QCOMPARE(font.pixelSize(), 16);
            QCOMPARE(font.weight(), QFont::Bold);
        }
        const auto paragraphs = itemsNamed(window, QStringLiteral("markdown_paragraph"));
        QVERIFY(paragraphs.size() >= 3);
        QCOMPARE(loaderItem(paragraphs.first())->property("color").value<QColor>().name(), QStringLiteral("#424242"));

        // Lists: markers as written, check icons, nesting indented by 6 × depth.
        const auto numbers = itemsNamed(window, QStringLiteral("markdownNumber"));
        QStringList numberTexts;
        for (QQuickItem *n : numbers)
            numberTexts << n->property("text").toString();
        QCOMPARE(numberTexts, (QStringList{"1. ", "3. ", "3. "}));
        QCOMPARE(itemsNamed(window, QStringLiteral("markdownChecked")).size(), 1);
        QCOMPARE(itemsNamed(window, QStringLiteral("markdownUnchecked")).size(), 1);
        QCOMPARE(itemsNamed(window, QStringLiteral("markdownBullet")).size(), 4);
        QList<qreal> paddings;
        // The depth is part of the object name, so the lists are found by their common beginning.
        for (QQuickItem *list : itemsMatching(window, QRegularExpression(QStringLiteral("^markdownList_"))))
            paddings << list->property("leftPadding").toReal();
        // Sorted because only the set of indents matters. Three top-level lists give 0, the list
        // with a and b gives 6, and the numbered list inside b gives 12.
        std::sort(paddings.begin(), paddings.end());
        QCOMPARE(paddings, (QList<qreal>{0, 0, 0, 6, 12}));

        // The rule, and code that scrolls sideways instead of wrapping.
        const auto rules = itemsNamed(window, QStringLiteral("markdownRule"));
        QCOMPARE(rules.size(), 1);
        QCOMPARE(rules.first()->height(), 20.0);
        auto *scroller = itemNamed(window, QStringLiteral("markdownCodeScroller"));
        auto *code = itemNamed(window, QStringLiteral("markdownCodeText"));
        QVERIFY(scroller && code);
        QCOMPARE(code->property("lineCount").toInt(), 2);
        // Together with the line count of 2 this shows that the long line was not wrapped but
        // reaches beyond the visible width.
        QVERIFY(scroller->property("contentWidth").toReal() > scroller->width());
        QCOMPARE(code->property("font").value<QFont>().family(), QStringLiteral("monospace"));

        // Pictures: the one served over http loads; an unreachable one and a file address show
        // their markdown text (the file address is never fetched).
        QTRY_COMPARE_WITH_TIMEOUT(itemsNamed(window, QStringLiteral("markdownPicture")).size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(itemsNamed(window, QStringLiteral("markdownImageFallback")).size(), 2, 10000);
        QStringList fallbacks;
        for (QQuickItem *f : itemsNamed(window, QStringLiteral("markdownImageFallback")))
            fallbacks << f->property("text").toString();
        // The order of the items is not under test. Sorted by character code, 本 comes before 猫.
        fallbacks.sort();
        QCOMPARE(fallbacks, (QStringList{"![本地](file:///etc/hosts)", "![猫咪](http://127.0.0.1:9/cat.png)"}));
        // Looks at hidden picture items too, since one of those could still hold a file address
        // and fetch it.
        for (QQuickItem *picture : itemsMatching(window, QRegularExpression(QStringLiteral("^markdownPicture$"))))
            QVERIFY(picture->property("source").toUrl().scheme() != QStringLiteral("file"));

        // The chips' pictures arrive before the screenshot.
        QVERIFY(waitForPictures());
        waitStill();
        // The directory macro is a string literal and joins the file name at compile time. The
        // picture is rewritten on each run.
        const QString path = QStringLiteral(QUILLMERE_BINARY_DIR "/markdown_renderer.png");
        QVERIFY(window->grabWindow().save(path));
        qInfo("screenshot: %s", qPrintable(path));
    }

    // Streamed answers re-set the source on every piece; the last piece decides what shows.
    void rebuildsOnEveryPiece() {
        rig.engine = std::make_unique<QQmlApplicationEngine>();
        rig.app->attachEngine(*rig.engine);
        // This local variable hides the window member used by rendersEveryKind.
        QQuickWindow *window = rig.loadHost(QStringLiteral("markdown_test_host"), kHostBody);
        QVERIFY(window);
        const QString answer = QStringLiteral("## 计划\n1. 先打开文档\n2. 写下 **一句话**\n- [ ] 休息");
        // Prefixes of 1, 8, 15, 22, 29 and 36 of the 37 characters. Some end inside a construct:
        // the one of 22 stops after the first of two asterisks. The full text is set after the
        // loop, because the steps miss it.
        for (qsizetype end = 1; end <= answer.size(); end += 7)
            window->setProperty("source", answer.first(end));
        window->setProperty("source", answer);
        // Waits for the header, which earlier pieces also produce, and then expects the state of
        // the full text.
        QTRY_COMPARE(itemsNamed(window, QStringLiteral("markdown_header")).size(), 1);
        QCOMPARE(itemsNamed(window, QStringLiteral("markdownNumber")).size(), 2);
        QCOMPARE(itemsNamed(window, QStringLiteral("markdownUnchecked")).size(), 1);
        // The first piece is a lone hash, which is a paragraph. Finding none now shows that blocks
        // from earlier pieces do not linger.
        QCOMPARE(itemsNamed(window, QStringLiteral("markdown_paragraph")).size(), 0);
    }
};

// The window tests need a GUI application, so the variant without one, used for the parser tests,
// would not do here.
QTEST_MAIN(TestMarkdownRenderer)
#include "tst_markdown_renderer.moc"
