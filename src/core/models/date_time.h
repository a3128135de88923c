#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

namespace quillmere {

class Clock;

// A date-time with microsecond precision that remembers whether it is a local wall-clock
// value or a UTC one (QDateTime keeps only milliseconds). Reads and writes ISO 8601:
// "2024-05-01T08:30:15.250" is local, "2024-05-01T08:30:15.250Z" is UTC.
class DateTime {
public:
    static constexpr qint64 kMicrosPerSecond = 1'000'000;
    static constexpr qint64 kMicrosPerDay = 86'400LL * kMicrosPerSecond;

    DateTime() = default; // invalid

    static DateTime local(QDate date, qint64 microsOfDay = 0) { return {date, microsOfDay, false}; }
    static DateTime utc(QDate date, qint64 microsOfDay = 0) { return {date, microsOfDay, true}; }
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int microsecond = 0);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int microsecond = 0);

    // The instant `epochMicros` as a local or a UTC wall-clock value.
    static DateTime fromEpochMicros(qint64 epochMicros, bool utc);
    static DateTime nowLocal(const Clock &clock);
    static DateTime nowUtc(const Clock &clock);

    // Throws AppError (FormatException) on text that is not one of the accepted forms.
    static DateTime parse(QStringView text);
    static std::optional<DateTime> tryParse(QStringView text);
    QString toIso() const;
    // The same text as toIso() into `buffer` (at least kIsoBufferSize bytes); returns its length.
    static constexpr int kIsoBufferSize = 40;
    qsizetype writeIso(char *buffer) const;

    bool isValid() const { return m_date.isValid(); }
    bool isUtc() const { return m_utc; }
    bool isLocal() const { return !m_utc; }

    QDate date() const { return m_date; }
    qint64 microsOfDay() const { return m_microsOfDay; }
    int hour() const { return int(m_microsOfDay / (3600 * kMicrosPerSecond)); }
    int minute() const { return int(m_microsOfDay / (60 * kMicrosPerSecond) % 60); }
    int second() const { return int(m_microsOfDay / kMicrosPerSecond % 60); }
    int millisecond() const { return int(m_microsOfDay / 1000 % 1000); }
    int microsecond() const { return int(m_microsOfDay % 1000); }

    // The instant it names; local values go through the system time zone.
    qint64 toEpochMicros() const;
    DateTime toLocal() const;
    DateTime toUtc() const;
    // Wall-clock arithmetic on the fields (what "add 8 hours to a server stamp" means).
    DateTime addMicros(qint64 micros) const;
    DateTime addSecs(qint64 secs) const { return addMicros(secs * kMicrosPerSecond); }
    // Midnight of the same calendar day, same kind.
    DateTime startOfDay() const { return {m_date, 0, m_utc}; }

    // Millisecond precision; for formatting and QML.
    QDateTime toQDateTime() const;
    // Qt date-format patterns, e.g. "HH:mm" or "yyyy-MM-dd HH:mm".
    QString format(const QString &pattern) const { return toQDateTime().toString(pattern); }

    // Equal when the same instant and the same kind.
    bool operator==(const DateTime &other) const;
    // Orders by instant.
    std::strong_ordering operator<=>(const DateTime &other) const;

private:
    DateTime(QDate date, qint64 microsOfDay, bool utc) : m_date(date), m_microsOfDay(microsOfDay), m_utc(utc) {}

    QDate m_date;
    qint64 m_microsOfDay = 0;
    bool m_utc = false;
};

// The task server stamps its times (a task's or a user's createTime) in UTC but writes them
// without a zone, so they read as local values. This is the moment such a stamp names, on the
// user's local clock; a stamp that does carry its zone is converted from that.
DateTime serverStampToLocal(const DateTime &stamp);

} // namespace quillmere
