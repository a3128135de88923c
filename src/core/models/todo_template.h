#pragma once

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace quillmere {

class JsonWriter;

// A reusable task outline: its steps are plain texts, one level deep.
struct TodoTemplate {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> content;
    QStringList subtasks;
    std::optional<QString> color;
    std::optional<qint64> index;

    static TodoTemplate fromJson(const QJsonObject &json);
    // "id" is left out when the template has none (a template not stored yet).
    void writeJson(JsonWriter &w) const;
    QByteArray toJson() const;
    bool operator==(const TodoTemplate &other) const = default;
};

} // namespace quillmere
