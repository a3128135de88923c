/*
 * Converts a tip to and from a JSON object with two text fields. Either may be missing or null
 * when read, yet a value that is not a string throws.
 */
#include "tip.h"

#include "json_read.h"
#include "support/json_writer.h"

namespace quillmere {

using L = QLatin1StringView;

Tip Tip::fromJson(const QJsonObject &json) {
    Tip t;
    t.content = jsonread::optString(json, L("content"));
    t.confirmation = jsonread::optString(json, L("confirmation"));
    return t;
}

void Tip::writeJson(JsonWriter &w) const {
    w.beginObject();
    w.key(L("content"));
    w.value(content);
    w.key(L("confirmation"));
    w.value(confirmation);
    w.endObject();
}

QByteArray Tip::toJson() const {
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace quillmere
