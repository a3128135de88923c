#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere {

// A file kept for one account: its first line names the account, the rest is the content.
struct OwnedText {
    QString owner;
    QString body;
};
// None when there is no non-empty first line.
std::optional<OwnedText> splitOwnerLine(const QString &text);

struct OwnedObject {
    QString owner;
    QJsonObject object;
};
// The owner line, then one JSON object; none (with the reason in `error`) for anything else.
std::optional<OwnedObject> readOwnedObject(const QString &text, QString *error = nullptr);
// One JSON object on its own; none (with the reason) otherwise.
std::optional<QJsonObject> readObject(QStringView text, QString *error = nullptr);

} // namespace quillmere
