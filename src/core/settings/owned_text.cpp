/*
 * Splits text at its first newline into owner and body, then parses the body as a JSON object,
 * handing back the first failure's reason.
 */
#include "owned_text.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quillmere {

std::optional<OwnedText> splitOwnerLine(const QString &text) {
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    // -1 means no newline, 0 an empty first line; "ann\n{}" gives 3, so "ann" owns "{}".
    if (newline <= 0)
        return std::nullopt;
    return OwnedText{text.left(newline), text.mid(newline + 1)};
}

std::optional<QJsonObject> readObject(QStringView text, QString *error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // A failed parse yields a null document, so this test refuses both broken JSON and a top-level
    // array.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object: ") + parseError.errorString();
        return std::nullopt;
    }
    return doc.object();
}

std::optional<OwnedObject> readOwnedObject(const QString &text, QString *error) {
    std::optional<OwnedText> owned = splitOwnerLine(text);
    if (!owned) {
        if (error)
            *error = QStringLiteral("no owner line");
        return std::nullopt;
    }
    // An empty body, as from "ann\n", fails here, and readObject sets the reason.
    std::optional<QJsonObject> object = readObject(owned->body, error);
    if (!object)
        return std::nullopt;
    return OwnedObject{std::move(owned->owner), std::move(*object)};
}

} // namespace quillmere
