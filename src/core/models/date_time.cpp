/*
 * Turns ISO 8601 text, calendar fields and epoch microseconds into one form, a date plus the
 * microseconds since its midnight and a UTC flag, and back again. Parsing moves a cursor from left
 * to right and gives up at the first part that does not fit. Local and UTC values are converted
 * through epoch microseconds; Qt supplies the time zone rules there but keeps only milliseconds,
 * so the last three digits are split off and added back. Floor division keeps the time of day from
 * going negative for moments before 1970.
 */
#include "date_time.h"

#include "support/app_error.h"
#include "support/clock.h"


namespace quillmere {

namespace {

// C++ division rounds toward zero, so a negative inexact quotient has to step down once more:
// floorDiv(-1, 1000) is -1, not 0.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// For a positive b the result lies in 0..b-1, also when a is negative: floorMod(-1, 1000) is 999.
qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

// Widening hour first makes the whole sum 64-bit; a day in microseconds does not fit an int.
// Ranges are not checked here.
qint64 fieldsToMicros(int hour, int minute, int second, int microsecond) {
    return ((qint64(hour) * 60 + minute) * 60 + second) * DateTime::kMicrosPerSecond + microsecond;
}

// A tiny cursor over the text; every accessor checks bounds.
struct Cursor {
    QStringView text;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    QChar peek() const { return atEnd() ? QChar() : text[pos]; }
    bool isDigit() const { return !atEnd() && text[pos] >= u'0' && text[pos] <= u'9'; }
    bool take(char16_t c) {
        if (!atEnd() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Exactly `count` ASCII digits.
    std::optional<int> digits(int count) {
        int value = 0;
        // On failure the cursor stays after the digits already read. Callers then drop the whole
        // parse, so nothing is rewound.
        for (int i = 0; i < count; ++i) {
            if (!isDigit())
                return std::nullopt;
            value = value * 10 + (text[pos].unicode() - u'0');
            ++pos;
        }
        return value;
    }
};

AppError invalid(QStringView text) {
    return AppError::format(QStringLiteral("Invalid date format ") + text.toString());
}

} // namespace

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return {QDate(year, month, day), fieldsToMicros(hour, minute, second, microsecond), false};
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return {QDate(year, month, day), fieldsToMicros(hour, minute, second, microsecond), true};
}

DateTime DateTime::fromEpochMicros(qint64 epochMicros, bool utc) {
    // Both halves must round down together. For -1 this gives millisecond -1 and remainder 999,
    // which in UTC is 23:59:59.999999 on 31 December 1969.
    const qint64 subMilli = floorMod(epochMicros, 1000);
    const qint64 millis = floorDiv(epochMicros, 1000);
    const QDateTime dt = utc ? QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC)
                             : QDateTime::fromMSecsSinceEpoch(millis);
    return {dt.date(), qint64(dt.time().msecsSinceStartOfDay()) * 1000 + subMilli, utc};
}

DateTime DateTime::nowLocal(const Clock &clock) { return fromEpochMicros(clock.nowEpochMicros(), false); }

DateTime DateTime::nowUtc(const Clock &clock) { return fromEpochMicros(clock.nowEpochMicros(), true); }

std::optional<DateTime> DateTime::tryParse(QStringView text) {
    Cursor c{text};
    const auto year = c.digits(4);
    if (!year || !c.take(u'-'))
        return std::nullopt;
    const auto month = c.digits(2);
    if (!month || !c.take(u'-'))
        return std::nullopt;
    const auto day = c.digits(2);
    if (!day)
        return std::nullopt;
    // Rejects days the calendar lacks, such as 2024-02-30.
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;

    int hour = 0, minute = 0, second = 0, micro = 0;
    bool utc = false;
    // A bare date is accepted and becomes local midnight.
    if (!c.atEnd()) {
        if (!c.take(u'T') && !c.take(u't') && !c.take(u' '))
            return std::nullopt;
        const auto h = c.digits(2);
        if (!h || !c.take(u':'))
            return std::nullopt;
        const auto m = c.digits(2);
        if (!m)
            return std::nullopt;
        hour = *h;
        minute = *m;
        if (c.take(u':')) {
            const auto s = c.digits(2);
            if (!s)
                return std::nullopt;
            second = *s;
            if (c.take(u'.') || c.take(u',')) {
                // Up to six digits count; further digits are read and dropped.
                int count = 0;
                if (!c.isDigit())
                    return std::nullopt;
                while (c.isDigit()) {
                    if (count < 6) {
                        micro = micro * 10 + (c.peek().unicode() - u'0');
                        ++count;
                    }
                    ++c.pos;
                }
                // Scales a short fraction to microseconds: ".25" leaves micro at 25 with count 2,
                // and four more factors of ten make it 250000.
                while (count++ < 6)
                    micro *= 10;
            }
        }
        // Two digits can still spell 99. Without this check such a field would push the time past
        // the end of its day. A leap second written as 60 is refused too.
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;

        if (c.take(u'Z') || c.take(u'z')) {
            utc = true;
        } else if (c.peek() == u'+' || c.peek() == u'-') {
            const int sign = c.peek() == u'-' ? -1 : 1;
            ++c.pos;
            const auto oh = c.digits(2);
            if (!oh)
                return std::nullopt;
            int om = 0;
            if (!c.atEnd()) {
                // The colon is optional, so "+08", "+0800" and "+08:00" mean the same.
                c.take(u':');
                const auto m2 = c.digits(2);
                if (!m2)
                    return std::nullopt;
                om = *m2;
            }
            if (*oh > 23 || om > 59)
                return std::nullopt;
            utc = true;
            // An offset names an instant: subtract it to reach UTC.
            const qint64 offsetMicros = sign * (qint64(*oh) * 60 + om) * 60 * kMicrosPerSecond;
            // The total may fall on a neighbouring day. 2024-05-01T02:00+08:00 comes to six hours
            // before midnight of 1 May, which the floor split below turns into 30 April, 18:00
            // UTC.
            const qint64 total = QDate(1970, 1, 1).daysTo(date) * kMicrosPerDay +
                                 fieldsToMicros(hour, minute, second, micro) - offsetMicros;
            // This branch returns on its own, so it must refuse trailing text itself.
            if (!c.atEnd())
                return std::nullopt;
            const qint64 days = floorDiv(total, kMicrosPerDay);
            return DateTime(QDate(1970, 1, 1).addDays(days), floorMod(total, kMicrosPerDay), true);
        }
    }
    if (!c.atEnd())
        return std::nullopt;
    return DateTime(date, fieldsToMicros(hour, minute, second, micro), utc);
}

DateTime DateTime::parse(QStringView text) {
    if (auto parsed = tryParse(text))
        return *parsed;
    throw invalid(text);
}

// An invalid value writes nothing and gives length 0. No terminating zero is added, so callers
// must use the returned length.
qsizetype DateTime::writeIso(char *out) const {
    if (!isValid())
        return 0;
    char *p = out;
    auto digits = [&p](qint64 value, int width) {
        // Fills from the right, which yields leading zeros: 7 at width 2 becomes "07".
        for (int i = width - 1; i >= 0; --i) {
            p[i] = char('0' + value % 10);
            value /= 10;
        }
        p += width;
    };
    const int y = m_date.year();
    // Years outside four digits get a sign and six digits, so -44 is written as -000044.
    if (y >= 0 && y <= 9999) {
        digits(y, 4);
    } else {
        *p++ = y < 0 ? '-' : '+';
        digits(qAbs(y), 6);
    }
    *p++ = '-';
    digits(m_date.month(), 2);
    *p++ = '-';
    digits(m_date.day(), 2);
    *p++ = 'T';
    digits(hour(), 2);
    *p++ = ':';
    digits(minute(), 2);
    *p++ = ':';
    digits(second(), 2);
    *p++ = '.';
    digits(millisecond(), 3);
    // Milliseconds are written even when zero, but the last three digits only when needed: 250000
    // microseconds give ".250" and 250007 give ".250007".
    if (microsecond() != 0)
        digits(microsecond(), 3);
    if (m_utc)
        *p++ = 'Z';
    return p - out;
}

QString DateTime::toIso() const {
    char buffer[kIsoBufferSize];
    return QString::fromLatin1(buffer, writeIso(buffer));
}

// UTC needs only a day count. A local value needs the zone rules for its date, so it goes through
// QDateTime, and the part below a millisecond is added afterwards.
qint64 DateTime::toEpochMicros() const {
    if (m_utc)
        return QDate(1970, 1, 1).daysTo(m_date) * kMicrosPerDay + m_microsOfDay;
    const QDateTime dt(m_date, QTime::fromMSecsSinceStartOfDay(int(m_microsOfDay / 1000)));
    return dt.toMSecsSinceEpoch() * 1000 + m_microsOfDay % 1000;
}

DateTime DateTime::toLocal() const { return m_utc ? fromEpochMicros(toEpochMicros(), false) : *this; }

DateTime DateTime::toUtc() const { return m_utc ? *this : fromEpochMicros(toEpochMicros(), true); }

// Works on the fields without asking the time zone, so a clock change has no effect: 23:30 plus 8
// hours is 07:30 on the next day. Negative amounts borrow from the previous day in the same way.
DateTime DateTime::addMicros(qint64 micros) const {
    const qint64 total = m_microsOfDay + micros;
    return {m_date.addDays(floorDiv(total, kMicrosPerDay)), floorMod(total, kMicrosPerDay), m_utc};
}

QDateTime DateTime::toQDateTime() const {
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(m_microsOfDay / 1000));
    return m_utc ? QDateTime(m_date, time, Qt::UTC) : QDateTime(m_date, time);
}

// Two invalid values are equal, and an invalid one never equals a valid one. Validity is settled
// first so that no instant is computed from a null date.
bool DateTime::operator==(const DateTime &other) const {
    if (!isValid() || !other.isValid())
        return isValid() == other.isValid();
    return m_utc == other.m_utc && toEpochMicros() == other.toEpochMicros();
}

// The kind plays no part here: a local and a UTC value for the same instant rank as equivalent,
// though == tells them apart.
std::strong_ordering DateTime::operator<=>(const DateTime &other) const {
    return toEpochMicros() <=> other.toEpochMicros();
}

DateTime serverStampToLocal(const DateTime &stamp) {
    if (!stamp.isValid())
        return stamp;
    // Relabels the fields as UTC without shifting them; the shift comes from toLocal(). On a clock
    // at UTC+8, an unzoned 01:00 becomes 09:00.
    const DateTime utc = stamp.isUtc() ? stamp : DateTime::utc(stamp.date(), stamp.microsOfDay());
    return utc.toLocal();
}

} // namespace quillmere
