#pragma once

#include "date_time.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

// Strict readers for record fields: a value of the wrong JSON type throws AppError (TypeError);
// "required" also throws on a missing key or null; "optional" maps both to std::nullopt.
namespace quillmere::jsonread {

std::optional<QString> optString(const QJsonObject &o, QLatin1StringView key);
QString reqString(const QJsonObject &o, QLatin1StringView key);
std::optional<qint64> optInt(const QJsonObject &o, QLatin1StringView key);
qint64 reqInt(const QJsonObject &o, QLatin1StringView key);
bool reqBool(const QJsonObject &o, QLatin1StringView key);
std::optional<DateTime> optDateTime(const QJsonObject &o, QLatin1StringView key);
DateTime reqDateTime(const QJsonObject &o, QLatin1StringView key);
std::optional<QJsonArray> optArray(const QJsonObject &o, QLatin1StringView key);
QJsonArray reqArray(const QJsonObject &o, QLatin1StringView key);
QJsonObject reqObject(const QJsonObject &o, QLatin1StringView key);
// An element of a list of records must itself be an object.
QJsonObject elementObject(const QJsonValue &v, QLatin1StringView listKey);
// Every element must be a string.
QStringList stringList(const QJsonArray &a, QLatin1StringView listKey);

// Reads a list of records with the element type's reader.
template <typename T>
QList<T> recordList(const QJsonArray &array, QLatin1StringView listKey) {
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array)
        out.append(T::fromJson(elementObject(v, listKey)));
    return out;
}

// Decodes JSON text that must hold an object / an array; throws FormatException otherwise.
QJsonObject decodeObject(const QByteArray &text);
QJsonArray decodeArray(const QByteArray &text);

} // namespace quillmere::jsonread
