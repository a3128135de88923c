/*
 * Builds the request bodies as compact byte arrays, one function per shape. A fresh JsonWriter per
 * call means no state is shared, and begin and end calls must stay paired in nesting order before
 * take() hands over the bytes.
 */
#include "request_bodies.h"

namespace quillmere::requestbody {

QByteArray ids(const QList<qint64> &ids) {
    JsonWriter w;
    w.beginArray();
    for (qint64 id : ids)
        w.value(id);
    w.endArray();
    return w.take();
}

QByteArray indices(const QMap<qint64, qint64> &indices) {
    JsonWriter w;
    w.beginObject();
    for (auto it = indices.constBegin(); it != indices.constEnd(); ++it) {
        // Object keys in JSON are text, so the id is written as decimal digits. QMap iterates by
        // ascending key: ids 7 and 3 at indices 0 and 1 give {"3":1,"7":0}.
        w.key(QString::number(it.key()));
        w.value(it.value());
    }
    w.endObject();
    return w.take();
}

QByteArray string(const QString &text) {
    JsonWriter w;
    w.value(text);
    return w.take();
}

QByteArray pool(const QStringList &rewards) {
    JsonWriter w;
    w.beginObject();
    w.key(QLatin1StringView("rewards"));
    w.beginArray();
    for (const QString &r : rewards)
        w.value(r);
    w.endArray();
    w.endObject();
    return w.take();
}

QByteArray rewardItem(const QString &name) {
    JsonWriter w;
    w.beginObject();
    w.key(QLatin1StringView("name"));
    w.value(name);
    w.key(QLatin1StringView("level"));
    w.value(qint64(0));
    w.endObject();
    return w.take();
}

} // namespace quillmere::requestbody
