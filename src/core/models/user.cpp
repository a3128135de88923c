/*
 * Converts the user record to and from JSON, including its list of tips. Reading stops with an
 * exception at the first required field that is missing, null or of the wrong type.
 */
#include "user.h"

#include "json_read.h"
#include "support/json_writer.h"

namespace quillmere {

using namespace jsonread;
using L = QLatin1StringView;

User User::fromJson(const QJsonObject &json) {
    User u;
    u.id = reqInt(json, L("id"));
    u.userDescription = optString(json, L("userDescription"));
    u.name = reqString(json, L("name"));
    u.createTime = reqDateTime(json, L("createTime"));
    // The record's default of -1 does not stand in for a missing key: the JSON must carry a number
    // here.
    u.focusItemId = reqInt(json, L("focusItemId"));
    u.lastFocusTime = reqDateTime(json, L("lastFocusTime"));
    u.points = reqInt(json, L("points"));
    // Optional, unlike the fields around it: without the key the list stays empty, and it is
    // written back as [].
    if (const auto tips = optArray(json, L("tips")))
        u.tips = recordList<Tip>(*tips, L("tips"));
    return u;
}

void User::writeJson(JsonWriter &w) const {
    w.beginObject();
    w.key(L("id"));
    w.value(id);
    w.key(L("userDescription"));
    w.value(userDescription);
    w.key(L("name"));
    w.value(name);
    w.key(L("createTime"));
    w.value(createTime.toIso());
    w.key(L("focusItemId"));
    w.value(focusItemId);
    w.key(L("lastFocusTime"));
    w.value(lastFocusTime.toIso());
    w.key(L("points"));
    w.value(points);
    w.key(L("tips"));
    w.beginArray();
    for (const Tip &t : tips)
        t.writeJson(w);
    w.endArray();
    w.endObject();
}

QByteArray User::toJson() const {
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace quillmere
