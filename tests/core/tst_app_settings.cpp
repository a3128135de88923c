/*
 * Checks the settings object on top of a preferences store, and the cache store beside it.
 * Settings answer with defaults until init() hands them a store; from then on setters write
 * through to it under fixed keys, and a later start reads them back. The tests move from a store
 * in memory to a real file in an isolated home, then to a file with unreadable values. The last
 * one looks at the cache on disk: its permissions, and what happens when something other than a
 * regular file is in its place.
 */
#include "settings/app_settings.h"
#include "settings/preferences_store.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

using namespace quillmere;

class TestAppSettings : public QObject {
    Q_OBJECT

private slots:
    void defaultsBeforeAndAfterInit() {
        AppSettings settings;
        // Run twice, once without a store and once with an empty one, since both must give the
        // same defaults.
        auto check = [&] {
            QCOMPARE(settings.vibrationEnabled(), true);
            QCOMPARE(settings.confettiEnabled(), true);
            QCOMPARE(settings.showTimer(), true);
            QCOMPARE(settings.showTimer24Hours(), true);
            QCOMPARE(settings.lotteryPoints(), qint64(50));
            QCOMPARE(settings.showHourCount(), false);
        };
        check();
        InMemoryPreferencesStore empty;
        settings.init(&empty);
        check();
    }

    void settersWriteTheirKeys() {
        InMemoryPreferencesStore store;
        AppSettings settings;
        settings.init(&store);
        // Attached after init(), so it counts only what the setters below emit. One signal means
        // that the lottery setter announces its change once and the other setters leave this
        // signal alone.
        QSignalSpy spy(&settings, &AppSettings::lotteryPointsChanged);
        // The values set here all differ from the defaults, so finding them in the store proves
        // that they were written.
        settings.setVibrationEnabled(false);
        settings.setConfettiEnabled(false);
        settings.setShowTimer(false);
        settings.setShowTimer24Hours(false);
        settings.setLotteryPoints(120);
        settings.setShowHourCount(true);
        QCOMPARE(spy.count(), 1);
        // The keys are spelled out because they are the stored format: renaming one would lose
        // what users have already saved under it.
        QCOMPARE(store.getBool(QStringLiteral("vibration_enabled")), false);
        QCOMPARE(store.getBool(QStringLiteral("confetti_enabled")), false);
        QCOMPARE(store.getBool(QStringLiteral("show_timer")), false);
        QCOMPARE(store.getBool(QStringLiteral("show_timer_24_hours")), false);
        QCOMPARE(store.getInt(QStringLiteral("lottery_points")), qint64(120));
        QCOMPARE(store.getBool(QStringLiteral("show_hour_count")), true);
    }

    void persistsAcrossStartsInTheConfigFolder() {
        test::IsolatedHome home;
        // Asked for only after the isolated home exists, so the path lies inside it and the real
        // preferences stay untouched. The next check confirms that.
        const QString path = FilePreferencesStore::defaultPath();
        QVERIFY(path.startsWith(home.path()));
        QVERIFY(path.endsWith(QStringLiteral("/quillmere/preferences.ini")));
        {
            // The store is declared before the settings that point to it. Locals are destroyed in
            // reverse order, so the settings go first and never hold a dead store.
            FilePreferencesStore store(path);
            AppSettings settings;
            settings.init(&store);
            settings.setShowHourCount(true);
            settings.setLotteryPoints(-7); // no bounds on the cost
            settings.setConfettiEnabled(false);
        } // the store writes back when it goes away
        QVERIFY(QFile::exists(path));
        FilePreferencesStore reopened(path);
        AppSettings settings;
        settings.init(&reopened);
        QCOMPARE(settings.showHourCount(), true);
        QCOMPARE(settings.lotteryPoints(), qint64(-7));
        QCOMPARE(settings.confettiEnabled(), false);
        QCOMPARE(settings.vibrationEnabled(), true); // untouched keys keep their defaults
    }

    void unreadableValuesFallBackToDefaults() {
        test::IsolatedHome home;
        const QString path = FilePreferencesStore::defaultPath();
        // Opening a file for writing does not create its folder, and in the fresh home nothing
        // else has.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two values cannot be read as their type and must give 50 and true. The third is valid
        // and differs from its default of false, which shows that the file was really read and
        // that one bad value does not spoil the others.
        file.write("[General]\nlottery_points=abc\nshow_timer=maybe\nshow_hour_count=true\n");
        // Closing pushes the buffered text to disk before the store reads it.
        file.close();
        FilePreferencesStore store(path);
        AppSettings settings;
        settings.init(&store);
        QCOMPARE(settings.lotteryPoints(), qint64(50));
        QCOMPARE(settings.showTimer(), true);
        QCOMPARE(settings.showHourCount(), true);
    }

    void theCacheIsTheOwnersAloneAndOnlyARegularFileIsRead() {
        test::IsolatedHome home;
        const QString dir = FileCacheStore::defaultDirectory();
        QVERIFY(dir.startsWith(home.path()));
        FileCacheStore cache(dir);
        cache.setString(QStringLiteral("todo_data"), QStringLiteral("owner\n{}"));
        // The value has to be on disk before the permissions of the folder and the file can be
        // examined.
        QVERIFY(cache.flush());
        // The mask keeps the owner, group and other bits and drops Qt's separate bits for the
        // current user, which depend on who runs the test. What remains must be 0700 for the
        // folder and, below, 0600 for the file.
        QCOMPARE(QFileInfo(dir).permissions() & QFileDevice::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString path = cache.pathFor(QStringLiteral("todo_data"));
        QCOMPARE(QFileInfo(path).permissions() & QFileDevice::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(cache.getString(QStringLiteral("todo_data")), QStringLiteral("owner\n{}"));

        // A named pipe in its place would block the reader for good: it is not read at all.
        QVERIFY(QFile::remove(path));
        // Mode 0600 is what the regular file had, so only the kind of file differs.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // No value, rather than the one set earlier, also shows that the read goes to the file and
        // not to a copy in memory.
        QCOMPARE(cache.getString(QStringLiteral("todo_data")), std::nullopt);
        // Writing replaces it with a regular file again.
        cache.setString(QStringLiteral("todo_data"), QStringLiteral("again"));
        // The flush must succeed with the pipe still in place, so writing may not open it and wait
        // for a reader.
        QVERIFY(cache.flush());
        QCOMPARE(cache.getString(QStringLiteral("todo_data")), QStringLiteral("again"));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
