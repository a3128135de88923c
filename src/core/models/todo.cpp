/*
 * Converts tasks and their nested steps between records, JSON and the maps that QML reads. Each
 * conversion walks the record's forEachField, and the type of the member it is handed selects the
 * readField, writeField or variantOf overload. Steps recurse through the list functions, which
 * lead back to the same walk for each Subtask. A field of an already handled type therefore needs
 * only its line in forEachField, whereas a new type needs an overload in all three sets.
 */
#include "todo.h"

#include "json_read.h"
#include "support/json_writer.h"

namespace quillmere {

using namespace jsonread;
using L = QLatin1StringView;

// A missing key and null both give nullopt, while [] gives a list with no elements;
// writeSubtaskList keeps the two apart as null and [].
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
// The key goes unused because readSubtaskList looks up "subtasks" itself, so a second field of
// this type under another name would read the same array.
void readField(const QJsonObject &json, L, std::optional<QList<Subtask>> &out) { out = readSubtaskList(json); }
// The one required kind of field: a step without "isComplete" throws, and with it the whole list
// or task being read.
void readField(const QJsonObject &json, L key, bool &out) { out = reqBool(json, key); }

void writeField(JsonWriter &w, const std::optional<QString> &value) { w.value(value); }
void writeField(JsonWriter &w, const std::optional<qint64> &value) { w.value(value); }
void writeField(JsonWriter &w, const std::optional<DateTime> &value) { writeDate(w, value); }
void writeField(JsonWriter &w, const std::optional<QList<Subtask>> &value) { writeSubtaskList(w, value); }
void writeField(JsonWriter &w, bool value) { w.value(value); }

// The readField overloads have to stand above this template. Arguments such as
// std::optional<qint64> belong to no type of this namespace, so an overload declared later would
// not be found when the template is instantiated.
template <typename Record>
Record readRecord(const QJsonObject &json) {
    Record r;
    Record::forEachField([&](L key, auto member) { readField(json, key, r.*member); });
    return r;
}

template <typename Record>
void writeRecord(JsonWriter &w, const Record &r) {
    w.beginObject();
    Record::forEachField([&](L key, auto member) {
        w.key(key);
        writeField(w, r.*member);
    });
    w.endObject();
}
} // namespace

Subtask Subtask::fromJson(const QJsonObject &json) { return readRecord<Subtask>(json); }

void Subtask::writeJson(JsonWriter &w) const { writeRecord(w, *this); }

QByteArray Subtask::toJson() const {
    JsonWriter w;
    writeJson(w);
    return w.take();
}

// Compares nested steps by recursion through the list. The fields are named by hand here, so a new
// one in Subtask must be added or differences in it go unnoticed.
bool Subtask::operator==(const Subtask &other) const {
    return id == other.id && content == other.content && isComplete == other.isComplete &&
           subtasks == other.subtasks;
}

Todo Todo::fromJson(const QJsonObject &json) { return readRecord<Todo>(json); }

void Todo::writeJson(JsonWriter &w) const { writeRecord(w, *this); }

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
// As non-templates, this overload and the next win over the template above, which would otherwise
// wrap the DateTime or the list of records as it is.
QVariant variantOf(const std::optional<DateTime> &value) { return value ? QVariant(value->toQDateTime()) : QVariant(); }
QVariant variantOf(const std::optional<QList<Subtask>> &value) { return subtasksToVariant(value); }
QVariant variantOf(bool value) { return value; }

template <typename Record>
QVariantMap recordToVariant(const Record &r) {
    QVariantMap out;
    Record::forEachField([&](L key, auto member) { out.insert(QString(key), variantOf(r.*member)); });
    return out;
}
} // namespace

QVariantMap subtaskToVariant(const Subtask &subtask) { return recordToVariant(subtask); }

QVariant subtasksToVariant(const std::optional<QList<Subtask>> &subtasks) {
    // Null becomes an invalid QVariant; [] passes on and becomes a valid, empty list.
    if (!subtasks)
        return {};
    QVariantList out;
    out.reserve(subtasks->size());
    for (const Subtask &s : *subtasks)
        out.append(subtaskToVariant(s));
    return out;
}

QVariantMap todoToVariant(const Todo &todo) { return recordToVariant(todo); }

} // namespace quillmere
