#pragma once

#include "markdown_render/inline_spans.h"
#include "markdown_render/markdown_parser.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

// The markdown text of a MarkdownRenderer, parsed into what its QML draws: one map per block,
// with the inline runs of every text already turned into rich text. The rules (what each kind
// shows, markers, which pictures may be fetched) live here; QML only lays out, in the theme's
// colours (a header's by its level).
class MarkdownDocument : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    // Colour of the default text style where the renderer stands; styled runs use it.
    Q_PROPERTY(QColor defaultColor READ defaultColor WRITE setDefaultColor NOTIFY defaultColorChanged)
    // Face of inline code runs, which keep the colour of the text around them.
    Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY codeBackgroundChanged)
    Q_PROPERTY(QVariantList nodes READ nodes NOTIFY nodesChanged)

public:
    static inline const QString kTagImageProvider = QStringLiteral("quillmere-tag");
    static inline const QString kTextFamily = QStringLiteral("MyCustomFont");
    static inline const QString kCodeFamily = QStringLiteral("monospace");
    static inline const QColor kCodeBackground = QColor(0xEE, 0xEE, 0xEE);

    explicit MarkdownDocument(QObject *parent = nullptr);

    QString source() const { return _source; }
    void setSource(const QString &source);
    int fontSize() const { return _fontSize; }
    void setFontSize(int size);
    QColor defaultColor() const { return _defaultColor; }
    void setDefaultColor(const QColor &color);
    QColor codeBackground() const { return _codeBackground; }
    void setCodeBackground(const QColor &color);
    QVariantList nodes() const { return _nodes; }

    void classBegin() override;
    void componentComplete() override;

    // Rich text of a text's inline runs. Plain runs carry no style of their own, so they take
    // the base style of the Text that shows them.
    static QString richText(QStringView text, int fontSize, const QColor &defaultColor,
                            const QColor &codeBackground = kCodeBackground);
    // Only http and https addresses are fetched.
    static bool isLoadableImage(const QString &src);
    // The marker text of a numbered row.
    static QString numberMarker(const MarkdownNode &item);
    // One block as QML sees it.
    static QVariantMap nodeToVariant(const MarkdownNode &node, int fontSize, const QColor &defaultColor,
                                     const QColor &codeBackground = kCodeBackground);

signals:
    void sourceChanged();
    void fontSizeChanged();
    void defaultColorChanged();
    void codeBackgroundChanged();
    void nodesChanged();

private:
    void _rebuild();

    QString _source;
    int _fontSize = 16;
    QColor _defaultColor = QColor::fromRgba(0xDD000000);
    QColor _codeBackground = kCodeBackground;
    QVariantList _nodes;
    bool _complete = true;
};

} // namespace quillmere
