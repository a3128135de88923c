#pragma once

#include "date_time.h"
#include "tip.h"

#include <QList>

namespace quillmere {

// The logged-in user. A "password" key in the server's object is ignored; the record
// keeps no password.
struct User {
    qint64 id = 0;
    std::optional<QString> userDescription;
    QString name;
    DateTime createTime;
    qint64 focusItemId = -1;
    DateTime lastFocusTime;
    qint64 points = 0;
    QList<Tip> tips;

    static User fromJson(const QJsonObject &json);
    void writeJson(JsonWriter &w) const;
    QByteArray toJson() const;
    bool operator==(const User &other) const = default;
};

} // namespace quillmere
