#pragma once

#include "support/colors.h"
#include "support/notice_center.h"

#include <QColor>
#include <QIdentityProxyModel>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmere {

// The stores keep colours as ARGB integers (the core has no QtGui); QML gets QColor values from
// these, so that no screen unpacks bits.

// A record's stored colour text as a colour: grey when absent or unreadable.
inline QColor colorValue(const std::optional<QString> &colorText) {
    return QColor::fromRgba(colorFromString(colorText ? &*colorText : nullptr));
}

// A palette as colours, in the order shown.
template <std::size_t N>
QVariantList colorValues(const std::array<Argb, N> &palette) {
    QVariantList out;
    for (const Argb argb : palette)
        out << QVariant::fromValue(QColor::fromRgba(argb));
    return out;
}

// A store's list model as it is, plus a role `colorRole` with the QColor of its `argb` role.
class ArgbColorModel : public QIdentityProxyModel {
    Q_OBJECT

public:
    explicit ArgbColorModel(QByteArray colorRole, QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QByteArray m_colorRole;
    int m_argbRoleId = -1;
    int m_colorRoleId = Qt::UserRole;
};

// The colours of a notice style (`style: Notices.style`) as colours for the notice bar.
class NoticeColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmere::NoticeStyle style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(QColor background READ background NOTIFY styleChanged)
    Q_PROPERTY(QColor text READ text NOTIFY styleChanged)

public:
    using QObject::QObject;

    NoticeStyle style() const { return m_style; }
    void setStyle(const NoticeStyle &style);
    QColor background() const { return QColor::fromRgba(m_style.background); }
    QColor text() const { return QColor::fromRgba(m_style.textColor); }

signals:
    void styleChanged();

private:
    NoticeStyle m_style;
};

} // namespace quillmere
