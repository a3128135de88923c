#include "color_values.h"

namespace quillmere {

ArgbColorModel::ArgbColorModel(QByteArray colorRole, QObject *parent)
    : QIdentityProxyModel(parent), m_colorRole(std::move(colorRole)) {}

void ArgbColorModel::setSourceModel(QAbstractItemModel *source) {
    // The list models' roles are fixed when they are made, so they are looked up once here.
    const QHash<int, QByteArray> names = source ? source->roleNames() : QHash<int, QByteArray>();
    m_argbRoleId = names.key(QByteArrayLiteral("argb"), -1);
    // One past the source's last role, so that it never hides one of them.
    m_colorRoleId = Qt::UserRole;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        m_colorRoleId = std::max(m_colorRoleId, it.key() + 1);
    QIdentityProxyModel::setSourceModel(source);
}

QHash<int, QByteArray> ArgbColorModel::roleNames() const {
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(m_colorRoleId, m_colorRole);
    return names;
}

QVariant ArgbColorModel::data(const QModelIndex &index, int role) const {
    if (role == m_colorRoleId && m_argbRoleId >= 0) {
        const QVariant argb = QIdentityProxyModel::data(index, m_argbRoleId);
        return argb.isValid() ? QVariant::fromValue(QColor::fromRgba(argb.value<Argb>())) : QVariant();
    }
    return QIdentityProxyModel::data(index, role);
}

void NoticeColors::setStyle(const NoticeStyle &style) {
    if (style == m_style)
        return;
    m_style = style;
    emit styleChanged();
}

} // namespace quillmere
