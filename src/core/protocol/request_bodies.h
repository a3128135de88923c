#pragma once
// The JSON bodies of the task server's write routes. The client sends them at once and the
// outbox sends them later; both build them here so the two can never disagree.
#include "support/json_writer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace quillmere::requestbody {

// An array of records (tasks, tips), each in its own JSON form.
template <typename T>
QByteArray records(const QList<T> &items) {
    JsonWriter w;
    w.beginArray();
    for (const T &item : items)
        item.writeJson(w);
    w.endArray();
    return w.take();
}

QByteArray ids(const QList<qint64> &ids);                  // [3,1,2]
QByteArray indices(const QMap<qint64, qint64> &indices);   // {"id":index,...}
QByteArray string(const QString &text);                    // "text"
QByteArray pool(const QStringList &rewards);               // {"rewards":[...]}
QByteArray rewardItem(const QString &name);                // {"name":...,"level":0}

} // namespace quillmere::requestbody
