#pragma once

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace quillmere {

class JsonWriter;

// A reward the user has won and holds.
struct RewardItem {
    std::optional<QString> name;
    std::optional<qint64> id;
    std::optional<qint64> level;
    std::optional<qint64> owner;

    static RewardItem fromJson(const QJsonObject &json);
    void writeJson(JsonWriter &w) const;
    QByteArray toJson() const;
    bool operator==(const RewardItem &other) const = default;
};

// The reward texts that the lottery draws from.
struct RewardPool {
    std::optional<qint64> id;
    QStringList rewards;
    std::optional<qint64> owner;

    static RewardPool fromJson(const QJsonObject &json);
    void writeJson(JsonWriter &w) const;
    QByteArray toJson() const;
    bool operator==(const RewardPool &other) const = default;
};

} // namespace quillmere
