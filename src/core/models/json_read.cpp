/*
 * Reads typed fields out of parsed JSON and throws an AppError as soon as a value does not have
 * the expected type. The text is first decoded to an object or array, then the field readers pick
 * values by key. Optional readers treat a missing key and an explicit null alike and return
 * nullopt, while required readers throw on both. A present value of the wrong type is an error in
 * either case, never a silent default.
 */
#include "json_read.h"

#include "support/app_error.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace quillmere::jsonread {

namespace {

// A missing key arrives as Undefined and is named "Null" as well, so error texts do not tell it
// from an explicit null.
QString typeName(const QJsonValue &v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("Null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("List");
    case QJsonValue::Object:
        return QStringLiteral("Map");
    case QJsonValue::Undefined:
        return QStringLiteral("Null");
    }
    return QStringLiteral("unknown");
}

// Never returns, which lets callers use it as a plain guard and read the value right after. A
// missing "id" gives: type 'Null' is not a subtype of type 'int' of 'id'.
[[noreturn]] void wrongType(const QJsonValue &v, QLatin1StringView expected, QLatin1StringView key) {
    throw AppError::type(QStringLiteral("type '%1' is not a subtype of type '%2' of '%3'")
                             .arg(typeName(v), QString(expected), QString(key)));
}

bool absent(const QJsonValue &v) { return v.isNull() || v.isUndefined(); }

// JSON has a single number type, so the value decides: 3.0 is read as 3, while 3.5 throws.
// Infinity equals its own truncation, hence the separate finite check.
qint64 asInt(const QJsonValue &v, QLatin1StringView key) {
    if (!v.isDouble())
        wrongType(v, QLatin1StringView("int"), key);
    const double d = v.toDouble();
    // Integers beyond 2^53 are kept exactly by toInteger(); fractions are not integers.
    if (d != std::trunc(d) || !std::isfinite(d))
        wrongType(v, QLatin1StringView("int"), key);
    return v.toInteger();
}

} // namespace

// An empty string counts as present and is returned as such.
std::optional<QString> optString(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isString())
        wrongType(v, QLatin1StringView("String?"), key);
    return v.toString();
}

// Null and missing values are not strings, so the one type check covers them too.
QString reqString(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (!v.isString())
        wrongType(v, QLatin1StringView("String"), key);
    return v.toString();
}

std::optional<qint64> optInt(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    return asInt(v, key);
}

qint64 reqInt(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        wrongType(v, QLatin1StringView("int"), key);
    return asInt(v, key);
}

bool reqBool(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        wrongType(v, QLatin1StringView("bool"), key);
    return v.toBool();
}

// Two errors are possible: a type error for a value that is not a string, and a format error for
// text that is not a date. An empty string is not absent and ends in the latter.
std::optional<DateTime> optDateTime(const QJsonObject &o, QLatin1StringView key) {
    const auto text = optString(o, key);
    if (!text)
        return std::nullopt;
    return DateTime::parse(*text);
}

DateTime reqDateTime(const QJsonObject &o, QLatin1StringView key) { return DateTime::parse(reqString(o, key)); }

std::optional<QJsonArray> optArray(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (absent(v))
        return std::nullopt;
    if (!v.isArray())
        wrongType(v, QLatin1StringView("List<dynamic>?"), key);
    return v.toArray();
}

QJsonArray reqArray(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        wrongType(v, QLatin1StringView("List<dynamic>"), key);
    return v.toArray();
}

QJsonObject reqObject(const QJsonObject &o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (!v.isObject())
        wrongType(v, QLatin1StringView("Map<String, dynamic>"), key);
    return v.toObject();
}

// List elements have no key of their own, so the error names the list that holds them.
QJsonObject elementObject(const QJsonValue &v, QLatin1StringView listKey) {
    if (!v.isObject())
        wrongType(v, QLatin1StringView("Map<String, dynamic>"), listKey);
    return v.toObject();
}

// One element that is not a string, null included, fails the whole list; nothing is skipped, so
// positions match the input.
QStringList stringList(const QJsonArray &a, QLatin1StringView listKey) {
    QStringList out;
    out.reserve(a.size());
    for (const QJsonValue &v : a) {
        if (!v.isString())
            wrongType(v, QLatin1StringView("String"), listKey);
        out.append(v.toString());
    }
    return out;
}

namespace {
// The error must be checked here, because on failure Qt returns a null document, which callers
// would report as a wrong shape instead of bad syntax.
QJsonDocument decode(const QByteArray &text) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError::format(error.errorString() + QStringLiteral(" (at offset ") +
                               QString::number(error.offset) + QLatin1Char(')'));
    return doc;
}
} // namespace

// Well-formed text of another shape, such as "[]", is a type error rather than a format error;
// "{}" gives an empty object.
QJsonObject decodeObject(const QByteArray &text) {
    const QJsonDocument doc = decode(text);
    if (!doc.isObject())
        throw AppError::type(QStringLiteral("the JSON text is not an object"));
    return doc.object();
}

QJsonArray decodeArray(const QByteArray &text) {
    const QJsonDocument doc = decode(text);
    if (!doc.isArray())
        throw AppError::type(QStringLiteral("the JSON text is not an array"));
    return doc.array();
}

} // namespace quillmere::jsonread
