#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere {

class JsonWriter;

// A motivational tip and the label of the button that acknowledges it.
struct Tip {
    std::optional<QString> content;
    std::optional<QString> confirmation;

    static Tip fromJson(const QJsonObject &json);
    void writeJson(JsonWriter &w) const;
    QByteArray toJson() const;
    bool operator==(const Tip &other) const = default;
};

} // namespace quillmere
