#include "todo.h"

#include "json_read.h"
#include "support/json_writer.h"

namespace quillmere {

using namespace jsonread;
using L = QLatin1StringView;

std::optional<QList<Subtask>> readSubtaskList(const QJsonObject &json) {
    const auto array = optArray(json, L("subtasks"));
    if (!array)
        return std::nullopt;
    return recordList<Subtask>(*array, L("subtasks"));
}

void writeSubtaskList(JsonWriter &w, const std::optional<QList<Subtask>> &list) {
    if (!list) {
        w.null();
        return;
    }
    w.beginArray();
    for (const Subtask &s : *list)
        s.writeJson(w);
    w.endArray();
}

namespace {
void writeDate(JsonWriter &w, const std::optional<DateTime> &dt) {
    if (dt) {
        char buffer[DateTime::kIsoBufferSize];
        w.asciiString(buffer, dt->writeIso(buffer));
    } else {
        w.null();
    }
}
} // namespace

Subtask Subtask::fromJson(const QJsonObject &json) {
    Subtask s;
    s.id = optInt(json, L("id"));
    s.content = optString(json, L("content"));
    s.isComplete = reqBool(json, L("isComplete"));
    s.subtasks = readSubtaskList(json);
    return s;
}

void Subtask::writeJson(JsonWriter &w) const {
    w.beginObject();
    w.key(L("id"));
    w.value(id);
    w.key(L("content"));
    w.value(content);
    w.key(L("isComplete"));
    w.value(isComplete);
    w.key(L("subtasks"));
    writeSubtaskList(w, subtasks);
    w.endObject();
}

QByteArray Subtask::toJson() const {
    JsonWriter w;
    writeJson(w);
    return w.take();
}

bool Subtask::operator==(const Subtask &other) const {
    return id == other.id && content == other.content && isComplete == other.isComplete &&
           subtasks == other.subtasks;
}

Todo Todo::fromJson(const QJsonObject &json) {
    Todo t;
    t.name = optString(json, L("name"));
    t.id = optInt(json, L("id"));
    t.content = optString(json, L("content"));
    t.level = optInt(json, L("level"));
    t.subtasks = readSubtaskList(json);
    t.createTime = optDateTime(json, L("createTime"));
    t.completeTime = optDateTime(json, L("completeTime"));
    t.owner = optInt(json, L("owner"));
    t.status = optInt(json, L("status"));
    t.index = optInt(json, L("index"));
    t.color = optString(json, L("color"));
    t.startTime = optDateTime(json, L("startTime"));
    return t;
}

void Todo::writeJson(JsonWriter &w) const {
    w.beginObject();
    w.key(L("name"));
    w.value(name);
    w.key(L("id"));
    w.value(id);
    w.key(L("content"));
    w.value(content);
    w.key(L("level"));
    w.value(level);
    w.key(L("subtasks"));
    writeSubtaskList(w, subtasks);
    w.key(L("createTime"));
    writeDate(w, createTime);
    w.key(L("completeTime"));
    writeDate(w, completeTime);
    w.key(L("owner"));
    w.value(owner);
    w.key(L("status"));
    w.value(status);
    w.key(L("index"));
    w.value(index);
    w.key(L("color"));
    w.value(color);
    w.key(L("startTime"));
    writeDate(w, startTime);
    w.endObject();
}

QByteArray Todo::toJson() const {
    JsonWriter w;
    writeJson(w);
    return w.take();
}

namespace {
template <typename V>
QVariant variantOf(const std::optional<V> &value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}
QVariant variantOf(const std::optional<DateTime> &value) { return value ? QVariant(value->toQDateTime()) : QVariant(); }
} // namespace

QVariantMap subtaskToVariant(const Subtask &subtask) {
    return {
        {QStringLiteral("id"), variantOf(subtask.id)},
        {QStringLiteral("content"), variantOf(subtask.content)},
        {QStringLiteral("isComplete"), subtask.isComplete},
        {QStringLiteral("subtasks"), subtasksToVariant(subtask.subtasks)},
    };
}

QVariant subtasksToVariant(const std::optional<QList<Subtask>> &subtasks) {
    if (!subtasks)
        return {};
    QVariantList out;
    out.reserve(subtasks->size());
    for (const Subtask &s : *subtasks)
        out.append(subtaskToVariant(s));
    return out;
}

QVariantMap todoToVariant(const Todo &todo) {
    return {
        {QStringLiteral("name"), variantOf(todo.name)},
        {QStringLiteral("id"), variantOf(todo.id)},
        {QStringLiteral("content"), variantOf(todo.content)},
        {QStringLiteral("level"), variantOf(todo.level)},
        {QStringLiteral("subtasks"), subtasksToVariant(todo.subtasks)},
        {QStringLiteral("createTime"), variantOf(todo.createTime)},
        {QStringLiteral("completeTime"), variantOf(todo.completeTime)},
        {QStringLiteral("owner"), variantOf(todo.owner)},
        {QStringLiteral("status"), variantOf(todo.status)},
        {QStringLiteral("index"), variantOf(todo.index)},
        {QStringLiteral("color"), variantOf(todo.color)},
        {QStringLiteral("startTime"), variantOf(todo.startTime)},
    };
}

} // namespace quillmere
