#pragma once

#include "date_time.h"
#include "reward.h"
#include "todo.h"
#include "todo_template.h"
#include "user.h"

#include <QList>

#include <optional>

namespace quillmere {

class Clock;

// The whole account: as the server returns it and as the local cache keeps it.
struct MyDataResponse {
    std::optional<User> user;
    QList<Todo> items;
    QList<TodoTemplate> todoTemplates; // ascending index
    QList<RewardItem> rewardItems;
    QList<RewardPool> rewardPools;
    DateTime time;

    // Never throws: an unreadable bundle writes "Error parsing MyDataResponse: <error>" and
    // yields the empty bundle (see isEmptyBundle) stamped with the clock's local time.
    static MyDataResponse fromJson(const QJsonObject &json, const Clock &clock);
    // Like fromJson but passes the error on; callers that must tell a failed read apart use it.
    static MyDataResponse fromJsonStrict(const QJsonObject &json);
    // fromJson(jsonread::decodeObject(text)) in one step: the same bundle, the same errors
    // (text that is not a JSON object throws), but ordinary text is read without a JSON tree.
    static MyDataResponse fromJsonText(const QByteArray &text, const Clock &clock);
    static MyDataResponse empty(const Clock &clock);

    // True for what fromJson yields on a failed read: no user and four empty lists.
    bool isEmptyBundle() const;

    void writeJson(JsonWriter &w) const;
    QByteArray toJson() const;
    bool operator==(const MyDataResponse &other) const = default;
};

// The template order of the bundle reader: a template without index compares equal to any
// other; otherwise indices are compared, a missing index on the right counting as 0.
void sortTemplatesForBundle(QList<TodoTemplate> &templates);

} // namespace quillmere
