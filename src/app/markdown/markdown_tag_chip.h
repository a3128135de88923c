#pragma once

#include <QQuickImageProvider>
#include <QSizeF>

namespace quillmere {

// The green chip a "#tag" becomes: a rounded box (radius 5, 5 pixels of inner space) holding a
// white bookmark-outline icon of size 15 and the tag in white at size 10. It is an inline
// picture of the rich text, so it flows inside the line like a character.
struct MarkdownTagChip {
    static QSizeF size(const QString &tag);
    static QImage paint(const QString &tag, qreal scale);
    // "image://quillmere-tag/<percent-encoded tag>"
    static QString url(const QString &tag);
};

class MarkdownTagImageProvider : public QQuickImageProvider {
public:
    MarkdownTagImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace quillmere
