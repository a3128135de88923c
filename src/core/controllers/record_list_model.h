#pragma once

#include <QAbstractListModel>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// The observable list of the stores: notifies on every change, on the replacement of one
// element and on an explicit refresh (`changed`), and serves QML as a list model.
class RecordListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override = 0;
    // Tells every watcher to redraw, e.g. after records were changed in place.
    Q_INVOKABLE void refresh();

signals:
    void changed();
    void countChanged();
};

template <typename T>
class RecordListModel : public RecordListModelBase {
public:
    using Ptr = std::shared_ptr<T>;
    struct Role {
        QByteArray name;
        std::function<QVariant(const T &)> get;
    };

    explicit RecordListModel(QList<Role> roles, QObject *parent = nullptr)
        : RecordListModelBase(parent), m_roles(std::move(roles)) {}

    const QList<Ptr> &items() const { return m_items; }
    Ptr at(qsizetype row) const { return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }

    template <typename Pred>
    qsizetype indexWhere(Pred pred) const {
        for (qsizetype i = 0; i < m_items.size(); ++i)
            if (pred(*m_items.at(i)))
                return i;
        return -1;
    }

    void replaceAll(QList<Ptr> items) {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
        emit countChanged();
        emit changed();
    }

    void append(const QList<Ptr> &items) {
        if (items.isEmpty()) {
            emit changed();
            return;
        }
        beginInsertRows({}, int(m_items.size()), int(m_items.size() + items.size() - 1));
        m_items.append(items);
        endInsertRows();
        emit countChanged();
        emit changed();
    }

    void replaceAt(qsizetype row, Ptr item) {
        m_items[row] = std::move(item);
        emit dataChanged(index(int(row)), index(int(row)));
        emit changed();
    }

    template <typename Pred>
    qsizetype removeWhere(Pred pred) {
        qsizetype removed = 0;
        for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
            if (pred(*m_items.at(i))) {
                beginRemoveRows({}, int(i), int(i));
                m_items.removeAt(i);
                endRemoveRows();
                ++removed;
            }
        }
        if (removed) {
            emit countChanged();
            emit changed();
        }
        return removed;
    }

    void move(qsizetype from, qsizetype to) {
        if (from == to || from < 0 || to < 0 || from >= m_items.size() || to >= m_items.size())
            return;
        beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
        m_items.move(from, to);
        endMoveRows();
        emit changed();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(m_items.size());
    }

    QVariant data(const QModelIndex &idx, int role) const override {
        if (!checkIndex(idx, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const qsizetype r = role - Qt::UserRole;
        if (r < 0 || r >= m_roles.size())
            return {};
        return m_roles.at(r).get(*m_items.at(idx.row()));
    }

    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names;
        for (qsizetype i = 0; i < m_roles.size(); ++i)
            names.insert(Qt::UserRole + int(i), m_roles.at(i).name);
        return names;
    }

private:
    QList<Role> m_roles;
    QList<Ptr> m_items;
};

// An optional field as a QVariant: none becomes an undefined value in QML.
template <typename V>
QVariant optionalVariant(const std::optional<V> &value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace quillmere
