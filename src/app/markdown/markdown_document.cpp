/*
 * Turns markdown source into the list of maps that QML draws. A setter stores its value and calls
 * _rebuild(), which parses the whole source and passes the blocks to nodesToVariant(). That
 * function and nodeToVariant() call each other, so nested lists come out as nested maps. Inline
 * text goes through richText(), which joins the HTML that styledRun() makes for each run. Between
 * classBegin() and componentComplete() the setters only store and signal, and the list is built at
 * the end.
 */
#include "markdown_document.h"

#include "markdown_tag_chip.h"

#include <QQmlEngine>
#include <QUrl>

namespace quillmere {

namespace {

// Alpha is written on QColor's 0 to 255 scale, not as a fraction: the default 0xDD000000 becomes
// rgba(0,0,0,221).
QString cssColor(const QColor &color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Styled runs start from the default text style rather than from the enclosing text, so bold,
// italic and struck runs show in the default colour and at the base size; a code run sets only
// family, size and background and keeps the colour of the text around it.
QString styledRun(const InlineSpan &span, int fontSize, const QColor &defaultColor, const QColor &codeBackground) {
    // Escaped before any return, so that a "<" typed by the user shows as a character instead of
    // opening a tag. The tag branch goes back to span.text, because measuring and the picture
    // address need the raw characters.
    const QString text = span.text.toHtmlEscaped();
    const QString base = QStringLiteral("font-family:'%1'; font-size:%2px; color:%3;")
                             .arg(MarkdownDocument::kTextFamily)
                             .arg(fontSize)
                             .arg(cssColor(defaultColor));
    QString style;
    switch (span.style) {
    case InlineStyle::Plain:
        return text;
    case InlineStyle::BoldItalic:
        style = base + QStringLiteral(" font-weight:700; font-style:italic;");
        break;
    case InlineStyle::Bold:
        style = base + QStringLiteral(" font-weight:700; font-style:normal;");
        break;
    case InlineStyle::Italic:
        style = base + QStringLiteral(" font-weight:400; font-style:italic;");
        break;
    case InlineStyle::Strikethrough:
        style = base + QStringLiteral(" font-weight:400; font-style:normal; text-decoration:line-through;");
        break;
    case InlineStyle::Code:
        // name() gives #RRGGBB, so the default background is written as #EEEEEE and an alpha value
        // is not carried over.
        style = QStringLiteral("font-family:'%1'; font-size:%2px; background-color:%3;")
                    .arg(MarkdownDocument::kCodeFamily)
                    .arg(fontSize)
                    .arg(codeBackground.name().toUpper());
        break;
    case InlineStyle::Tag: {
        // The same size() lays out the painted chip, so the space kept in the line and the picture
        // have the same proportions.
        const QSizeF size = MarkdownTagChip::size(span.text);
        return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" style=\"vertical-align:middle\">")
            .arg(MarkdownTagChip::url(span.text).toHtmlEscaped())
            .arg(size.width())
            .arg(size.height());
    }
    }
    // The two-argument arg() fills both places in one pass, so a "%1" inside the user's text stays
    // as typed. Chained calls would replace it.
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, text);
}

// Keeps the order of the nodes; an empty list gives an empty result, which ends the recursion at
// rows without children.
QVariantList nodesToVariant(const MarkdownNodeList &nodes, int fontSize, const QColor &defaultColor,
                            const QColor &codeBackground) {
    QVariantList out;
    out.reserve(qsizetype(nodes.size()));
    for (const MarkdownNode &node : nodes)
        out.append(MarkdownDocument::nodeToVariant(node, fontSize, defaultColor, codeBackground));
    return out;
}

} // namespace

MarkdownDocument::MarkdownDocument(QObject *parent) : QObject(parent) {}

// An unchanged value returns early, which saves a parse and keeps a binding from signalling in
// circles. sourceChanged goes out before the rebuild, so a handler that reads nodes() there still
// gets the old list; wait for nodesChanged instead. The other setters follow the same order.
void MarkdownDocument::setSource(const QString &source) {
    if (source == _source)
        return;
    _source = source;
    emit sourceChanged();
    _rebuild();
}

// The size is written into the HTML of the styled and code runs, so a new size needs new HTML, not
// just a new layout.
void MarkdownDocument::setFontSize(int size) {
    if (size == _fontSize)
        return;
    _fontSize = size;
    emit fontSizeChanged();
    _rebuild();
}

// Styled runs carry this colour in their HTML, so a change of theme has to come through here to
// reach them.
void MarkdownDocument::setDefaultColor(const QColor &color) {
    if (color == _defaultColor)
        return;
    _defaultColor = color;
    emit defaultColorChanged();
    _rebuild();
}

void MarkdownDocument::setCodeBackground(const QColor &color) {
    if (color == _codeBackground)
        return;
    _codeBackground = color;
    emit codeBackgroundChanged();
    _rebuild();
}

// _complete starts out true, so a document made in C++ rebuilds at every change. Only a QML-made
// one passes here and waits for componentComplete(). The engine takes ownership of the provider
// added below.
void MarkdownDocument::classBegin() {
    _complete = false;
    // The tag chips are pictures inside the rich text; the engine draws them through this
    // provider, added once per engine.
    if (QQmlEngine *engine = qmlEngine(this); engine && !engine->imageProvider(kTagImageProvider))
        engine->addImageProvider(kTagImageProvider, new MarkdownTagImageProvider);
}

void MarkdownDocument::componentComplete() {
    _complete = true;
    _rebuild();
}

// Replaces the whole list each time and signals even if the new one is equal, so QML should not
// hold on to single entries.
void MarkdownDocument::_rebuild() {
    if (!_complete)
        return; // the initial bindings arrive one by one; build once they are all in
    _nodes = nodesToVariant(MarkdownParser(_source).parse(), _fontSize, _defaultColor, _codeBackground);
    emit nodesChanged();
}

// pre-wrap keeps repeated spaces and line breaks, which rich text would otherwise collapse. With
// no runs the result is the bare wrapper span, not an empty string.
QString MarkdownDocument::richText(QStringView text, int fontSize, const QColor &defaultColor,
                                   const QColor &codeBackground) {
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const InlineSpan &span : _getInlineSpans(text))
        html += styledRun(span, fontSize, defaultColor, codeBackground);
    return html + QStringLiteral("</span>");
}

bool MarkdownDocument::isLoadableImage(const QString &src) {
    const QUrl url(src.trimmed());
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

// A number attribute of "3" gives "3. "; an item without one gets "1. ".
QString MarkdownDocument::numberMarker(const MarkdownNode &item) {
    const auto number = item.optionalTextAttribute(QStringLiteral("number"));
    return number ? *number + QStringLiteral(". ") : QStringLiteral("1. ");
}

// "type" is set for every node, and the other keys depend on it, so QML must look at the type
// before it reads them.
QVariantMap MarkdownDocument::nodeToVariant(const MarkdownNode &node, int fontSize, const QColor &defaultColor,
                                            const QColor &codeBackground) {
    QVariantMap out;
    out.insert(QStringLiteral("type"), node.type);
    if (node.type == u"paragraph") {
        out.insert(QStringLiteral("html"), richText(node.text(), fontSize, defaultColor, codeBackground));
    } else if (node.type == u"header") {
        const int level = node.intAttribute(QStringLiteral("level"));
        out.insert(QStringLiteral("level"), level);
        // Styled runs in a header get the plain fontSize passed in here, not a size for the level;
        // plain runs follow the Text that shows them.
        out.insert(QStringLiteral("html"),
                   richText(node.textAttribute(QStringLiteral("text")), fontSize, defaultColor, codeBackground));
    } else if (node.type == u"code") {
        // One line per source line: a carriage return before a line feed is part of the break.
        QString code = node.textAttribute(QStringLiteral("code"));
        code.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        out.insert(QStringLiteral("code"), code);
    } else if (node.type == u"image") {
        const QString alt = node.textAttribute(QStringLiteral("alt"));
        const QString src = node.textAttribute(QStringLiteral("src"));
        const bool loadable = isLoadableImage(src);
        // Trimmed as in isLoadableImage(), so the address handed out is the one that was checked.
        // A refused one becomes an empty URL.
        out.insert(QStringLiteral("src"), loadable ? QUrl(src.trimmed()) : QUrl());
        out.insert(QStringLiteral("loadable"), loadable);
        // Puts the markdown back together as text, with src untrimmed: alt "cat" and src "cat.png"
        // give "![cat](cat.png)". It is set for loadable pictures too.
        out.insert(QStringLiteral("fallback"), QStringLiteral("![") + alt + QStringLiteral("](") + src + u')');
    } else if (node.type == u"ul" || node.type == u"ol" || node.type == u"todo") {
        // The three list kinds share one row shape: each row has a marker and a checked flag
        // whatever the list is, and the list's "type" tells which of them matters.
        QVariantList items;
        for (const MarkdownNode &item : node.nodes()) {
            QVariantMap row;
            row.insert(QStringLiteral("html"),
                       richText(item.textAttribute(QStringLiteral("text")), fontSize, defaultColor, codeBackground));
            row.insert(QStringLiteral("marker"), numberMarker(item));
            // An item without the attribute counts as unchecked.
            row.insert(QStringLiteral("checked"), item.boolAttribute(QStringLiteral("checked")).value_or(false));
            // Children are full blocks with their own "type", so a nested list can be of another
            // kind than its parent.
            row.insert(QStringLiteral("children"),
                       nodesToVariant(item.listAttribute(QStringLiteral("children")), fontSize, defaultColor, codeBackground));
            items.append(row);
        }
        out.insert(QStringLiteral("items"), items);
    }
    // "hr" needs nothing more; item kinds and unknown kinds draw nothing.
    return out;
}

} // namespace quillmere
