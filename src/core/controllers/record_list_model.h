#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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

    // Edits by position, for lists whose records are told apart only by their place (tips): no
    // key matching, so equal records stay distinct. `record` is the record's JSON form (its
    // field names). A position outside the list, or a record that does not read, is refused
    // with a console line and changes nothing. Inserting at the count appends.
    Q_INVOKABLE bool insertAt(int row, const QVariantMap &record);
    Q_INVOKABLE bool replaceAt(int row, const QVariantMap &record);
    Q_INVOKABLE bool removeAt(int row);

signals:
    void changed();
    void countChanged();

protected:
    // Reads `record` and puts it at `row` (inserted, or in place of the row there); false, with a
    // console line, when it does not read.
    virtual bool storeRecord(int row, const QJsonObject &record, bool replace) = 0;
    virtual void removeRecord(int row) = 0;
    // False, with a console line naming `operation`, when `row` is not in [0, limit].
    bool checkRow(const char *operation, qsizetype row, qsizetype limit) const;
};

// The console line of a record refused by a list.
void refuseRecord(const char *operation, qsizetype row, const QString &why);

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

    // The row of the record whose `id` is `id` (records with an id), or -1.
    template <typename Id>
    qsizetype indexOfId(const Id &id) const {
        return indexWhere([&id](const T &record) { return record.id == id; });
    }
    // The record whose `id` is `id`, or nullptr.
    template <typename Id>
    Ptr findById(const Id &id) const {
        return at(indexOfId(id));
    }

    // Returns the records it held: they are let go after the watchers have been told, and the
    // caller may let them go elsewhere.
    QList<Ptr> replaceAll(QList<Ptr> items) {
        beginResetModel();
        QList<Ptr> previous = std::exchange(m_items, withoutHidden(std::move(items)));
        endResetModel();
        emit countChanged();
        emit changed();
        return previous;
    }

    // Makes the list equal to `items` with row inserts, removes and moves, so that views keep
    // their rows and their scroll position; rows whose record may have changed are redrawn.
    // `key` tells which record of the new list a row stands for (equal keys: first come, first
    // matched).
    template <typename KeyFn>
    void syncTo(const QList<Ptr> &given, KeyFn key) {
        const QList<Ptr> items = withoutHidden(given);
        using Key = decltype(key(*items.value(0)));
        QHash<Key, qsizetype> wanted;
        for (const Ptr &item : items)
            ++wanted[key(*item)];
        const qsizetype before = m_items.size();
        // Rows whose record is gone, from the end so the rows before keep their numbers.
        QHash<Key, qsizetype> kept;
        QList<bool> keep(m_items.size());
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const Key k = key(*m_items.at(i));
            keep[i] = kept[k] < wanted.value(k);
            if (keep[i])
                ++kept[k];
        }
        for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
            if (keep.at(i))
                continue;
            qsizetype first = i;
            while (first > 0 && !keep.at(first - 1))
                --first;
            beginRemoveRows({}, int(first), int(i));
            m_items.remove(first, i - first + 1);
            endRemoveRows();
            i = first;
        }
        // Then row by row: the right record stays, a later one moves up, new ones are inserted
        // (a run of them at once).
        QHash<Key, qsizetype> later;
        for (const Ptr &item : m_items)
            ++later[key(*item)];
        for (qsizetype i = 0; i < items.size();) {
            const Key k = key(*items.at(i));
            if (later.value(k) == 0) {
                qsizetype end = i + 1;
                while (end < items.size() && later.value(key(*items.at(end))) == 0)
                    ++end;
                beginInsertRows({}, int(i), int(end - 1));
                for (qsizetype j = i; j < end; ++j)
                    m_items.insert(j, items.at(j));
                endInsertRows();
                i = end;
                continue;
            }
            --later[k];
            if (key(*m_items.at(i)) != k) {
                qsizetype from = i + 1;
                while (key(*m_items.at(from)) != k)
                    ++from;
                beginMoveRows({}, int(from), int(from), {}, int(i));
                m_items.move(from, i);
                endMoveRows();
            }
            m_items[i] = items.at(i);
            ++i;
        }
        if (!m_items.isEmpty())
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
        if (m_items.size() != before)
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

    using RecordListModelBase::insertAt;
    using RecordListModelBase::replaceAt;

    bool insertAt(qsizetype row, Ptr item) {
        if (!checkRow("insert", row, m_items.size()))
            return false;
        beginInsertRows({}, int(row), int(row));
        m_items.insert(row, std::move(item));
        endInsertRows();
        emit countChanged();
        emit changed();
        return true;
    }

    bool replaceAt(qsizetype row, Ptr item) {
        if (!checkRow("replace", row, m_items.size() - 1))
            return false;
        m_items[row] = std::move(item);
        emit dataChanged(index(int(row)), index(int(row)));
        emit changed();
        return true;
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

    // Hidden records (a delete that can still be taken back): out of the list, so views see
    // them go, but kept with their row until shown again or forgotten. A list put in meanwhile
    // (a fetch) leaves them out, and its fresher copy is the one kept.
    template <typename Id>
    bool hideById(const Id &id) {
        const qsizetype row = indexOfId(id);
        if (row < 0)
            return false;
        Ptr item = m_items.at(row);
        beginRemoveRows({}, int(row), int(row));
        m_items.removeAt(row);
        endRemoveRows();
        m_hidden.append({std::move(item), row});
        emit countChanged();
        emit changed();
        return true;
    }
    template <typename Id>
    bool isHidden(const Id &id) const {
        return hiddenIndex(id) >= 0;
    }
    // The hidden record of `id`, or none.
    template <typename Id>
    Ptr hiddenById(const Id &id) const {
        const qsizetype at = hiddenIndex(id);
        return at >= 0 ? m_hidden.at(at).item : Ptr();
    }
    // The hidden record of `id` replaced (its id given by the server meanwhile), still hidden.
    template <typename Id>
    bool replaceHidden(const Id &id, Ptr item) {
        const qsizetype at = hiddenIndex(id);
        if (at >= 0)
            m_hidden[at].item = std::move(item);
        return at >= 0;
    }
    // Back in the row it left (the end when the list has since become shorter).
    template <typename Id>
    bool unhide(const Id &id) {
        const qsizetype at = hiddenIndex(id);
        if (at < 0)
            return false;
        Hidden hidden = m_hidden.takeAt(at);
        return insertAt(std::min(hidden.row, m_items.size()), std::move(hidden.item));
    }
    template <typename Id>
    bool forget(const Id &id) {
        const qsizetype at = hiddenIndex(id);
        if (at >= 0)
            m_hidden.removeAt(at);
        return at >= 0;
    }
    // Empties the list and forgets its hidden records (an account that ends).
    void clear() {
        m_hidden.clear();
        replaceAll({});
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

protected:
    bool storeRecord(int row, const QJsonObject &record, bool replace) override {
        if constexpr (requires(const QJsonObject &json) { T::fromJson(json); }) {
            Ptr item;
            try {
                item = std::make_shared<T>(T::fromJson(record));
            } catch (const std::exception &error) {
                refuseRecord(replace ? "replace" : "insert", row, QString::fromUtf8(error.what()));
                return false;
            }
            return replace ? replaceAt(row, std::move(item)) : insertAt(row, std::move(item));
        } else {
            refuseRecord(replace ? "replace" : "insert", row, QStringLiteral("this list takes no records from QML"));
            return false;
        }
    }

    void removeRecord(int row) override {
        beginRemoveRows({}, row, row);
        m_items.removeAt(row);
        endRemoveRows();
        emit countChanged();
        emit changed();
    }

private:
    QList<Role> m_roles;
    QList<Ptr> m_items;

    struct Hidden {
        Ptr item;
        qsizetype row = 0;
    };
    template <typename Id>
    qsizetype hiddenIndex(const Id &id) const {
        for (qsizetype i = 0; i < m_hidden.size(); ++i)
            if (m_hidden.at(i).item->id == id)
                return i;
        return -1;
    }
    QList<Ptr> withoutHidden(QList<Ptr> items) {
        if constexpr (requires(const T &t) { t.id == t.id; }) {
            for (Hidden &hidden : m_hidden) {
                for (qsizetype i = 0; i < items.size(); ++i) {
                    if (items.at(i)->id == hidden.item->id) {
                        hidden.item = items.takeAt(i);
                        break;
                    }
                }
            }
        }
        return items;
    }
    QList<Hidden> m_hidden;
};

// An optional field as a QVariant: none becomes an undefined value in QML.
template <typename V>
QVariant optionalVariant(const std::optional<V> &value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace quillmere
