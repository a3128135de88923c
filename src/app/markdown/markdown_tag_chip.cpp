/*
 * Measures, paints and serves the chip pictures that stand for tags in rich text. url() puts the
 * tag itself into the picture's address, and requestImage() gets it back from there, so no table
 * of tags is kept. Both the layout and the painting take their measure from size(), so a change to
 * the chip's geometry belongs there.
 */
#include "markdown_tag_chip.h"

#include "markdown_document.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace quillmere {

namespace {

constexpr qreal kPadding = 5;
constexpr qreal kIconSize = 15;
constexpr qreal kTextSize = 10;
constexpr qreal kRadius = 5;
const QColor kChipGreen(0x4C, 0xAF, 0x50);
const QString kBookmarkOutline = QStringLiteral("\ue867");

QFont textFont() {
    QFont font(MarkdownDocument::kTextFamily);
    font.setPixelSize(int(kTextSize));
    return font;
}

QFont iconFont() {
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(int(kIconSize));
    return font;
}

} // namespace

// A tag 30 wide gives 5 + 15 + 30 + 5 = 55. With a text line lower than the icon the height is 5 +
// 15 + 5 = 25. Rounding up keeps the last glyph from being cut.
QSizeF MarkdownTagChip::size(const QString &tag) {
    const QFontMetricsF metrics(textFont());
    const qreal contentHeight = std::max(kIconSize, metrics.height());
    return {std::ceil(kPadding + kIconSize + metrics.horizontalAdvance(tag) + kPadding),
            std::ceil(kPadding + contentHeight + kPadding)};
}

QImage MarkdownTagChip::paint(const QString &tag, qreal scale) {
    const QSizeF logical = size(tag);
    QImage image((logical * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on everything is drawn in logical units; at scale 2 a chip of 55 by 25 fills 110
    // by 50 pixels.
    painter.scale(scale, scale);
    QPainterPath box;
    box.addRoundedRect(QRectF(QPointF(0, 0), logical), kRadius, kRadius);
    painter.fillPath(box, kChipGreen);
    painter.setPen(Qt::white);
    const qreal contentHeight = logical.height() - 2 * kPadding;
    painter.setFont(iconFont());
    painter.drawText(QRectF(kPadding, kPadding, kIconSize, contentHeight), Qt::AlignCenter, kBookmarkOutline);
    painter.setFont(textFont());
    painter.drawText(QRectF(kPadding + kIconSize, kPadding, logical.width() - 2 * kPadding - kIconSize,
                            contentHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, tag);
    return image;
}

// Encoding keeps characters such as "/", "?" and "#" from splitting the address, and leaves only
// ASCII for fromLatin1(). Both values are filled in one pass, so the percent signs of the encoded
// tag are not taken for placeholders.
QString MarkdownTagChip::url(const QString &tag) {
    return QStringLiteral("image://%1/%2")
        .arg(MarkdownDocument::kTagImageProvider, QString::fromLatin1(QUrl::toPercentEncoding(tag)));
}

QImage MarkdownTagImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const QString tag = QUrl::fromPercentEncoding(id.toUtf8());
    const QSizeF logical = MarkdownTagChip::size(tag);
    // Drawn at twice the size so that the chip stays sharp on high-density screens; the rich
    // text scales it to its logical size.
    qreal scale = 2;
    // Only the width is considered; the height follows in proportion.
    if (requestedSize.width() > 0)
        scale = requestedSize.width() / logical.width();
    const QImage image = MarkdownTagChip::paint(tag, scale);
    if (size)
        *size = image.size();
    return image;
}

} // namespace quillmere
