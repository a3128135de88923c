/*
 * Checks a date and time value that has microseconds and knows whether it is UTC or local. Text
 * goes in through parse() or tryParse() and comes out through toIso(), and the tests hold the two
 * together by reading back what was written. Several expectations need the process to run in a
 * zone 8 hours ahead of UTC. The last test instead sets its own zone for each row, to show how
 * server stamps look on the user's clock.
 */
#include "models/date_time.h"
#include "support/app_error.h"
#include "support/clock.h"
#include "test_zone.h"

#include <QtTest>

using namespace quillmere;

class TestDateTime : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("written");

        // A text without a zone is local, and a missing time means midnight. Plain string literals
        // fit the QString column because Qt Test stores them as QString.
        QTest::newRow("date only") << "2024-05-01" << false << "2024-05-01T00:00:00.000";
        QTest::newRow("minutes") << "2024-05-01T08:30" << false << "2024-05-01T08:30:00.000";
        QTest::newRow("seconds") << "2024-05-01T08:30:15" << false << "2024-05-01T08:30:15.000";
        QTest::newRow("millis") << "2024-05-01T08:30:15.250" << false << "2024-05-01T08:30:15.250";
        // Three fraction digits are written when whole milliseconds are enough, six when there are
        // microseconds. Hence .5 becomes .500, while .250123 stays as it is.
        QTest::newRow("micros") << "2024-05-01T08:30:15.250123" << false << "2024-05-01T08:30:15.250123";
        QTest::newRow("one fraction digit") << "2024-05-01T08:30:15.5" << false << "2024-05-01T08:30:15.500";
        // The seventh digit is cut off, not rounded.
        QTest::newRow("seven digits truncate") << "2024-05-01T08:30:15.1234567" << false
                                               << "2024-05-01T08:30:15.123456";
        QTest::newRow("space separator") << "2024-05-01 08:30:15" << false << "2024-05-01T08:30:15.000";
        QTest::newRow("Z") << "2024-05-01T08:30:00Z" << true << "2024-05-01T08:30:00.000Z";
        // An offset is not kept: the value is converted to UTC, so 08:30 at +08:00 becomes 00:30Z.
        // The two rows after the compact form carry that conversion over a day and over a year.
        QTest::newRow("offset colon") << "2024-05-01T08:30:00+08:00" << true << "2024-05-01T00:30:00.000Z";
        QTest::newRow("offset compact") << "2024-05-01T08:30:00+0800" << true << "2024-05-01T00:30:00.000Z";
        QTest::newRow("negative offset crosses day") << "2024-05-01T22:30:00-03:00" << true
                                                     << "2024-05-02T01:30:00.000Z";
        QTest::newRow("offset crosses year back") << "2024-01-01T01:00:00+02:00" << true
                                                  << "2023-12-31T23:00:00.000Z";
    }

    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, utc);
        QFETCH(QString, written);
        const DateTime dt = DateTime::parse(text);
        QCOMPARE(dt.isUtc(), utc);
        QCOMPARE(dt.toIso(), written);
        // What is written reads back as the same value.
        QCOMPARE(DateTime::parse(dt.toIso()), dt);
    }

    void rejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("garbage") << "yesterday";
        QTest::newRow("month 13") << "2024-13-01";
        QTest::newRow("30 February") << "2024-02-30";
        // Hour 24 is refused rather than read as midnight of the next day.
        QTest::newRow("hour 24") << "2024-05-01T24:00";
        QTest::newRow("trailing text") << "2024-05-01T08:30:00Zabc";
        QTest::newRow("bad separator") << "2024-05-01X08:30";
        QTest::newRow("dot without digits") << "2024-05-01T08:30:15.";
        // A time needs at least hours and minutes, though the whole time may be left out.
        QTest::newRow("hours only") << "2024-05-01T08";
    }

    void rejects() {
        QFETCH(QString, text);
        // The same text goes through both entrances: tryParse() reports failure by an empty
        // result, parse() by an error of the format kind.
        QVERIFY(!DateTime::tryParse(text));
        try {
            DateTime::parse(text);
            QFAIL("parse accepted bad text");
        } catch (const AppError &e) {
            QCOMPARE(e.kind(), AppError::Kind::FormatException);
        }
    }

    void localAndUtcAreDifferentKinds() {
        const DateTime utc = DateTime::parse(u"2024-05-01T08:30:00Z");
        const DateTime local = DateTime::parse(u"2024-05-01T08:30:00");
        QVERIFY(utc.isUtc());
        QVERIFY(local.isLocal());
        // The same digits with and without Z are not equal.
        QVERIFY(utc != local);
        // In UTC+8 the UTC instant is 16:30 local.
        QCOMPARE(utc.toLocal().toIso(), QStringLiteral("2024-05-01T16:30:00.000"));
        // Local 08:30 minus 8 hours is 00:30Z on the same day, and converting back gives the
        // starting value.
        QCOMPARE(local.toUtc().toIso(), QStringLiteral("2024-05-01T00:30:00.000Z"));
        QCOMPARE(local.toUtc().toLocal(), local);
    }

    void microsecondsSurviveRoundTrips() {
        // The last argument counts microseconds within the second, so 999'999 splits into 999
        // milliseconds and 999 microseconds. One more microsecond carries through every field into
        // the next day.
        const DateTime dt = DateTime::local(2026, 12, 14, 23, 59, 59, 999'999);
        QCOMPARE(dt.toIso(), QStringLiteral("2026-12-14T23:59:59.999999"));
        QCOMPARE(dt.microsecond(), 999);
        QCOMPARE(dt.millisecond(), 999);
        // The epoch count does not say which kind it came from, so the flag does: false asks for a
        // local value.
        QCOMPARE(DateTime::fromEpochMicros(dt.toEpochMicros(), false), dt);
        QCOMPARE(dt.addMicros(1).toIso(), QStringLiteral("2026-12-15T00:00:00.000"));
    }

    void clockGivesLocalAndUtc() {
        // 2026-12-14T00:00:00Z
        ManualClock clock(1'797'206'400LL * 1'000'000 + 123);
        // The 123 extra microseconds show that the clock's reading is not cut to milliseconds on
        // its way.
        QCOMPARE(DateTime::nowUtc(clock).toIso(), QStringLiteral("2026-12-14T00:00:00.000123Z"));
        QCOMPARE(DateTime::nowLocal(clock).toIso(), QStringLiteral("2026-12-14T08:00:00.000123"));
    }

    void wallClockArithmetic() {
        // A server stamp is shown 8 hours later, on the fields, whatever the zone.
        const DateTime stamp = DateTime::parse(u"2024-05-01T20:00:00");
        // 28'800 seconds are 8 hours, so 20:00 becomes 04:00 of the next day. Going back 8 hours
        // gives 12:00, whose day starts at 00:00 on the 1st.
        QCOMPARE(stamp.addSecs(28'800).toIso(), QStringLiteral("2024-05-02T04:00:00.000"));
        QCOMPARE(stamp.addSecs(-28'800).startOfDay().toIso(), QStringLiteral("2024-05-01T00:00:00.000"));
    }

    void ordering() {
        const DateTime a = DateTime::parse(u"2024-05-01T08:30:00Z");
        const DateTime b = DateTime::parse(u"2024-05-01T16:30:00.000001");
        // A UTC and a local value are ordered by instant, not by their fields: 08:30Z is 16:30
        // local here.
        QVERIFY(a < b); // b is one microsecond after a, as an instant
        QVERIFY(DateTime::parse(u"2024-05-01T16:30:00").toEpochMicros() == a.toEpochMicros());
    }

    // Server stamps are UTC without a zone; the user sees them on their own clock, whatever
    // that clock's offset (and its summer time) is.
    void serverStampToLocal_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("local");
        QTest::newRow("shanghai") << QByteArray("Asia/Shanghai") << "2026-12-14T09:00:00" << "2026-12-14 17:00";
        QTest::newRow("shanghai, next year") << QByteArray("Asia/Shanghai") << "2026-12-31T20:30:00" << "2027-01-01 04:30";
        // New York is 5 hours behind UTC in winter and 4 in summer, so the same 09:00 stamp shows
        // as 04:00 here and 05:00 in the next row.
        QTest::newRow("new york, winter") << QByteArray("America/New_York") << "2026-12-14T09:00:00" << "2026-12-14 04:00";
        QTest::newRow("new york, summer") << QByteArray("America/New_York") << "2026-07-01T09:00:00" << "2026-07-01 05:00";
        QTest::newRow("new york, day before") << QByteArray("America/New_York") << "2026-03-01T02:00:00" << "2026-02-28 21:00";
        QTest::newRow("utc") << QByteArray("UTC") << "2026-12-14T09:00:00" << "2026-12-14 09:00";
        // A stamp that names UTC itself must not be shifted a second time: the result equals that
        // of the bare stamp.
        QTest::newRow("stamp with its zone") << QByteArray("Asia/Shanghai") << "2026-12-14T09:00:00Z" << "2026-12-14 17:00";
    }
    void serverStampToLocal() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, stamp);
        QFETCH(QString, local);
        DateTime shown;
        QString text;
        {
            // The text is made inside this block because a local time is only meaningful in the
            // zone it was converted for; the zone is held just for these braces.
            const test::ScopedZone inZone(zone);
            // Qualified because the slot of the same name would hide the function.
            shown = quillmere::serverStampToLocal(DateTime::parse(stamp));
            text = shown.format(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
        QVERIFY(shown.isLocal());
        QCOMPARE(text, local);
        // A missing stamp stays missing instead of turning into some shifted date.
        QVERIFY(!quillmere::serverStampToLocal(DateTime()).isValid());
    }
};

QTEST_GUILESS_MAIN(TestDateTime)
#include "tst_date_time.moc"
