/*
 * Reads and writes task templates, whose steps are plain strings rather than nested records. All
 * fields may be missing when read, but one of the wrong type throws.
 */
#include "todo_template.h"

#include "json_read.h"
#include "support/json_writer.h"

namespace quillmere {

using namespace jsonread;
using L = QLatin1StringView;

TodoTemplate TodoTemplate::fromJson(const QJsonObject &json) {
    TodoTemplate t;
    t.id = optInt(json, L("id"));
    t.name = optString(json, L("name"));
    t.content = optString(json, L("content"));
    if (const auto steps = optArray(json, L("subtasks")))
        t.subtasks = stringList(*steps, L("subtasks"));
    t.color = optString(json, L("color"));
    t.index = optInt(json, L("index"));
    return t;
}

void TodoTemplate::writeJson(JsonWriter &w) const {
    w.beginObject();
    if (id) {
        w.key(L("id"));
        w.value(*id);
    }
    w.key(L("name"));
    w.value(name);
    w.key(L("content"));
    w.value(content);
    w.key(L("subtasks"));
    w.beginArray();
    for (const QString &s : subtasks)
        w.value(s);
    w.endArray();
    w.key(L("color"));
    w.value(color);
    w.key(L("index"));
    w.value(index);
    w.endObject();
}

QByteArray TodoTemplate::toJson() const {
    JsonWriter w;
    writeJson(w);
    return w.take();
}

} // namespace quillmere
