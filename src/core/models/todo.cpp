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

// One field of a record, read from and written to JSON by its type.
void readField(const QJsonObject &json, L key, std::optional<QString> &out) { out = optString(json, key); }
void readField(const QJsonObject &json, L key, std::optional<qint64> &out) { out = optInt(json, key); }
void readField(const QJsonObject &json, L key, std::optional<DateTime> &out) { out = optDateTime(json, key); }
void readField(const QJsonObject &json, L, std::optional<QList<Subtask>> &out) { out = readSubtaskList(json); }

void writeField(JsonWriter &w, const std::optional<QString> &value) { w.value(value); }
void writeField(JsonWriter &w, const std::optional<qint64> &value) { w.value(value); }
void writeField(JsonWriter &w, const std::optional<DateTime> &value) { writeDate(w, value); }
void writeField(JsonWriter &w, const std::optional<QList<Subtask>> &value) { writeSubtaskList(w, value); }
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
    forEachField([&](L key, auto member) { readField(json, key, t.*member); });
    return t;
}

void Todo::writeJson(JsonWriter &w) const {
    w.beginObject();
    forEachField([&](L key, auto member) {
        w.key(key);
        writeField(w, this->*member);
    });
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
QVariant variantOf(const std::optional<QList<Subtask>> &value) { return subtasksToVariant(value); }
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
    QVariantMap out;
    Todo::forEachField([&](L key, auto member) { out.insert(QString(key), variantOf(todo.*member)); });
    return out;
}

} // namespace quillmere
