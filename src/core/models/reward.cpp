/*
 * Reads and writes the two reward records field by field under fixed JSON names, with toJson
 * wrapping writeJson in a writer of its own. A field without a value still gets its key written.
 */
#include "reward.h"

#include "json_read.h"
#include "support/json_writer.h"

namespace quillmere {

using namespace jsonread;
using L = QLatin1StringView;

RewardItem RewardItem::fromJson(const QJsonObject &json) {
    RewardItem r;
    r.name = optString(json, L("name"));
    r.id = optInt(json, L("id"));
    r.level = optInt(json, L("level"));
    r.owner = optInt(json, L("owner"));
    return r;
}

void RewardItem::writeJson(JsonWriter &w) const {
    w.beginObject();
    w.key(L("name"));
    w.value(name);
    w.key(L("id"));
    w.value(id);
    w.key(L("level"));
    w.value(level);
    w.key(L("owner"));
    w.value(owner);
    w.endObject();
}

QByteArray RewardItem::toJson() const {
    JsonWriter w;
    writeJson(w);
    return w.take();
}

RewardPool RewardPool::fromJson(const QJsonObject &json) {
    RewardPool p;
    p.id = optInt(json, L("id"));
    // Unlike the optional ids, the list must be there: a missing or null "rewards" throws, while
    // [] is accepted and gives an empty pool. One element that is not a string rejects the whole
    // pool.
    p.rewards = stringList(reqArray(json, L("rewards")), L("rewards"));
    p.owner = optInt(json, L("owner"));
    return p;
}

void RewardPool::writeJson(JsonWriter &w) const {
    w.beginObject();
    w.key(L("id"));
    w.value(id);
    w.key(L("rewards"));
    w.beginArray();
    for (const QString &r : rewards)
        w.value(r);
    w.endArray();
    w.key(L("owner"));
    w.value(owner);
    w.endObject();
}

QByteArray RewardPool::toJson() const {
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace quillmere
