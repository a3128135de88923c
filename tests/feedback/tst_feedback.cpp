// The feedback of an award: the count-up overlay's timeline and replacement, the confetti
// physics, the sound with its audio context and vibration, and the application's feedback sink
// driven by the task store's small reward.
#include "feedback/app_feedback.h"
#include "feedback/confetti.h"
#include "feedback/point_animation.h"
#include "feedback/sound_service.h"
#include "scripted_server.h"
#include "store_fixture.h"
#include "support/app_error.h"
#include "support/console.h"
#include "sync.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A sound player that records what it was asked and fails on request.
class FakePlayer final : public SoundPlayer {
public:
    // Counts attempts, not successes: it is raised before the throw, so a failed call shows up
    // here too.
    int contextCalls = 0;
    int failContext = 0; // how many of the next calls fail
    bool failPlay = false;
    // Holds just the sources that got past failPlay, so its size is the number of sounds that
    // really went out.
    QList<QUrl> played;
    void setAudioContext() override {
        ++contextCalls;
        // The failure wears off: with failContext at 1 the first call throws and brings it to 0,
        // and the second call succeeds. That is what lets a test see a retry.
        if (failContext > 0) {
            --failContext;
            throw AppError::exception(QStringLiteral("no output"));
        }
    }
    // This is a coroutine, so the exception is kept in the returned task and comes out where the
    // task is awaited, while setAudioContext() throws straight at its caller. The service under
    // test has to handle both.
    QCoro::Task<> play(QUrl source) override {
        if (failPlay)
            throw AppError::exception(QStringLiteral("cannot decode"));
        played << source;
        co_return;
    }
};

// vibrate() records the request even when present is false. An empty list therefore proves that
// the caller asked hasVibrator() first, not that the fake swallowed the call.
class FakeVibrator final : public Vibrator {
public:
    bool present = true;
    QList<int> vibrations;
    bool hasVibrator() override { return present; }
    void vibrate(int ms) override { vibrations << ms; }
};

// Sets only the fields the tests depend on; gravity, drift and origin keep the defaults of
// ConfettiOptions. The 150 ticks outlast the 30 and 100 steps that tests run on such a burst.
ConfettiOptions burstOptions(int count = 60, double angle = 90, double spread = 60, int ticks = 150) {
    ConfettiOptions o;
    o.particleCount = count;
    o.angle = angle;
    o.spread = spread;
    o.ticks = ticks;
    o.colors = {0xFF26CCFF, 0xFFA25AFD, 0xFFFF5E7E, 0xFFFCFF42, 0xFFFFA62D, 0xFFFF36FF};
    return o;
}

} // namespace

// Qt Test runs the private slots in order and feeds each one from the slot of the same name ending
// in _data, once per row. The class has no members: each test builds its own fakes and services as
// locals, so nothing carries over, and locals that are pointed at must be declared before the
// objects that use them.
class TestFeedback : public QObject {
    Q_OBJECT

private slots:

    // --- the count-up overlay ---

    void countUpTimeline_data() {
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("opacity");
        // From 1000 to 21000 hundredths: the ease-in-out curve is symmetric, so half time is half way.
        QTest::newRow("start") << 0 << qint64(1000) << 1.0 << 1.0;
        // 750 of the 1500 ms gives half of the 20000 to be added: 1000 + 10000 = 11000.
        QTest::newRow("half of the count") << 750 << qint64(11000) << 1.0 << 1.0;
        // The boundary between the two phases: the count has reached its target and the fade has
        // not yet taken anything from scale or opacity.
        QTest::newRow("end of the count") << 1500 << qint64(21000) << 1.0 << 1.0;
        // The fade takes 1000 ms after the count, so it ends at 1500 + 1000 = 2500 with the number
        // still on its target.
        QTest::newRow("end of the fade") << 2500 << qint64(21000) << 0.9 << 0.0;
    }

    void countUpTimeline() {
        QFETCH(int, elapsed);
        QFETCH(qint64, shown);
        QFETCH(double, scale);
        QFETCH(double, opacity);
        // A frame depends on nothing but the two balances and the elapsed time, so the timeline is
        // checked without a timer or an overlay.
        const PointAnimation::Frame frame = PointAnimation::frameAt(1000, 21000, elapsed);
        QCOMPARE(frame.shown, shown);
        QCOMPARE(frame.scale, scale);
        // QCOMPARE allows doubles a relative error, which shrinks to nothing at 0.0: the last row
        // needs an opacity of exactly zero.
        QCOMPARE(frame.opacity, opacity);
    }

    void countUpEasesInAndOut() {
        // Slow at both ends, fast in the middle; never backwards; whole hundredths.
        qint64 previous = 0;
        // Entry 0 is the frame at 0 ms and adds nothing; entry n is the gain from (n - 1) * 100 to
        // n * 100 ms.
        QList<qint64> steps;
        for (int ms = 0; ms <= 1500; ms += 100) {
            const qint64 shown = PointAnimation::frameAt(0, 10000, ms).shown;
            QVERIFY(shown >= previous);
            steps << shown - previous;
            previous = shown;
        }
        // Compares the gain of 0 to 100 ms and of 1400 to 1500 ms with that of 600 to 700 ms, near
        // the middle of the count. A linear count would make them equal and fail.
        QVERIFY(steps.at(1) < steps.at(7) && steps.last() < steps.at(7));
        // The fade is ease-in: at half time less than half faded.
        const auto half = PointAnimation::frameAt(0, 10000, 2000);
        // 2000 ms is 500 ms into the fade. A linear fade would stand at opacity 0.5 and scale 0.95
        // here, so values above those show that it starts slowly.
        QVERIFY(half.opacity > 0.5 && half.opacity < 1.0);
        QVERIFY(half.scale > 0.95 && half.scale < 1.0);
    }

    void awardTexts_data() {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QString>("award");
        QTest::addColumn<QString>("balance");
        QTest::newRow("an award of 0") << qint64(1234) << qint64(1234) << "+0.00" << "12.34";
        QTest::newRow("hundredths") << qint64(0) << qint64(5) << "+0.05" << "0.00";
        // In hundredths: 50100 - 100 = 50000, shown as +500.00, while the balance still reads the
        // old 100 as 1.00.
        QTest::newRow("the largest award") << qint64(100) << qint64(50100) << "+500.00" << "1.00";
    }

    void awardTexts() {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QString, award);
        QFETCH(QString, balance);
        PointAnimation overlay(nullptr);
        // No event loop runs between show() and the checks, so both texts have to be in place when
        // show() returns.
        overlay.show(from, to);
        QCOMPARE(overlay.awardText(), award);
        QCOMPARE(overlay.balanceText(), balance); // counting starts at the old balance
    }

    void theOverlayRunsToItsEndAndGoes() {
        PointAnimation overlay(nullptr);
        QSignalSpy finished(&overlay, &PointAnimation::finished);
        overlay.show(0, 2000);
        QVERIFY(overlay.showing());
        // A run takes 2500 ms; the longer limit leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!overlay.showing(), 6000);
        QCOMPARE(finished.size(), 1);
        // The final value stays readable after the overlay has gone.
        QCOMPARE(overlay.shown(), 2000);
        QCOMPARE(overlay.balanceText(), QStringLiteral("20.00"));
    }

    // Each show() gets a generation number and finished carries the number of the run that ended,
    // so a listener can tell a replaced award from the one that took its place.
    void aNewerAwardReplacesTheShowingOne() {
        PointAnimation overlay(nullptr);
        QSignalSpy finished(&overlay, &PointAnimation::finished);
        QSignalSpy showing(&overlay, &PointAnimation::showingChanged);
        overlay.show(0, 1000);
        const int first = overlay.generation();
        // Waiting for a first counted value makes the replacement happen in the middle of a run,
        // with a value on display that the second show() has to reset.
        QTRY_VERIFY(overlay.shown() > 0); // the first one is counting
        overlay.show(1000, 1500);
        // At once: the new award, counting from its own start.
        QVERIFY(overlay.showing());
        QCOMPARE(overlay.generation(), first + 1);
        QCOMPARE(overlay.awardText(), QStringLiteral("+5.00"));
        QCOMPARE(overlay.shown(), 1000);
        // One change in all, from the first show(): the overlay must not go off and on again
        // between the two awards.
        QCOMPARE(showing.size(), 1); // stayed on screen
        QTRY_VERIFY_WITH_TIMEOUT(!overlay.showing(), 6000);
        // The replaced one never reached its end.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), first + 1);
        QCOMPARE(overlay.shown(), 1500);
    }

    // --- confetti ---

    void aBurstIsRepeatableWithASeed() {
        // Two generators with the same seed, one for each burst. A shared one would already have
        // been advanced by the first burst and would give the second other numbers.
        Mt19937Random a(11), b(11);
        ConfettiBurst one(burstOptions(), a), two(burstOptions(), b);
        for (int i = 0; i < 30; ++i) {
            one.step();
            two.step();
        }
        // Checked before the loop indexes both lists; 30 steps are well short of the 150 ticks, so
        // no particle may be missing.
        QCOMPARE(one.particles().size(), size_t(60));
        for (size_t i = 0; i < one.particles().size(); ++i) {
            QCOMPARE(one.particles()[i].x, two.particles()[i].x);
            QCOMPARE(one.particles()[i].y, two.particles()[i].y);
        }
    }

    // The spread is the full width of the cone, half of it on each side of the angle: 125 with a
    // spread of 70 allows 90 to 160 degrees.
    void particlesLeaveWithinTheSpread_data() {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("spread");
        QTest::newRow("straight up") << 90.0 << 50.0;
        QTest::newRow("up and left") << 125.0 << 70.0;
        QTest::newRow("up and right") << 55.0 << 50.0;
    }

    void particlesLeaveWithinTheSpread() {
        QFETCH(double, angle);
        QFETCH(double, spread);
        Mt19937Random random(3);
        ConfettiOptions options = burstOptions(99, angle, spread);
        options.gravity = 0; // the first step shows the launch direction alone
        ConfettiBurst burst(options, random);
        for (const ConfettiParticle &p : burst.particles())
            QCOMPARE(QPointF(p.x, p.y), QPointF(0, 0)); // all from the origin
        burst.step();
        for (const ConfettiParticle &p : burst.particles()) {
            // Screen y grows downwards; 90 degrees is straight up.
            const double degrees = std::atan2(-p.y, p.x) * 180 / M_PI;
            // The 1e-9 absorbs rounding in the trigonometry for a particle launched right at the
            // edge of the cone.
            QVERIFY2(degrees >= angle - spread / 2 - 1e-9 && degrees <= angle + spread / 2 + 1e-9,
                     QByteArray::number(degrees));
            // All particles start at the origin, so the distance after one step is the speed of
            // that step. It may lie between half and one and a half times 45, that is 22.5 to
            // 67.5.
            const double speed = std::hypot(p.x, p.y);
            QVERIFY(speed >= 45 * 0.5 && speed <= 45 * 1.5);
        }
    }

    void gravityDecayAndDriftShapeTheFlight() {
        // Equal seeds give both bursts the same launch, so drift is the one thing that can make
        // their paths differ.
        Mt19937Random r1(5), r2(5);
        ConfettiOptions still = burstOptions(20);
        ConfettiOptions drifting = still;
        drifting.drift = 2;
        ConfettiBurst a(still, r1), b(drifting, r2);
        double topOfFlight = 0;
        for (int i = 0; i < 100; ++i) {
            a.step();
            b.step();
            // Up is negative, so the minimum is the highest point reached.
            topOfFlight = std::min(topOfFlight, a.particles()[0].y);
        }
        // Up first, then falling: after 100 ticks the speed has decayed and gravity won.
        QVERIFY(topOfFlight < -50);
        QVERIFY(a.particles()[0].y > topOfFlight + 100);
        // Drift adds its full 2 in every tick and is not decayed like the speed: 100 ticks * 2 =
        // 200.
        QCOMPARE(b.particles()[0].x - a.particles()[0].x, 200.0);
        QCOMPARE(b.particles()[0].y, a.particles()[0].y);
        // Colours in the order given, over the particles.
        QCOMPARE(a.particles()[0].color, 0xFF26CCFFu);
        // With six colours the list starts again at particle 6, so particle 7 gets entry 7 - 6 =
        // 1, the second colour.
        QCOMPARE(a.particles()[7].color, 0xFFA25AFDu);
    }

    void aBurstFadesAndIsRemovedAfterItsTicks() {
        Mt19937Random random(9);
        // The controller is handed a pointer to the generator, which is declared first and so
        // outlives it.
        ConfettiController confetti(&random);
        QSignalSpy active(&confetti, &ConfettiController::activeChanged);
        confetti.launch(burstOptions(50, 90, 60, 20));
        confetti.launch(burstOptions(99, 90, 60, 150));
        QCOMPARE(confetti.burstCount(), 2);
        QCOMPARE(confetti.particleCount(), 149);
        confetti.advance(10);
        // Opacity falls evenly with the ticks: 10 of 20 gone leaves 0.5. The burst launched first
        // is at the front.
        QCOMPARE(confetti.bursts().front().opacity(), 0.5);
        confetti.advance(10); // the short one has run its 20 ticks
        QCOMPARE(confetti.burstCount(), 1);
        QCOMPARE(confetti.particleCount(), 99);
        // The longer burst has had 10 + 10 ticks already, so these 130 bring it to exactly 150,
        // its last.
        confetti.advance(130);
        QVERIFY(!confetti.active());
        QCOMPARE(active.size(), 2); // on at the first launch, off when the last burst ended
    }

    // --- sound and vibration ---

    void vibrationHonoursTheSettingAndTheDevice_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("vibrations");
        QTest::newRow("on, with a vibrator") << true << true << 1;
        QTest::newRow("off, with a vibrator") << false << true << 0;
        QTest::newRow("on, a desktop without one") << true << false << 0;
    }

    void vibrationHonoursTheSettingAndTheDevice() {
        QFETCH(bool, enabled);
        QFETCH(bool, present);
        QFETCH(int, vibrations);
        AppSettings settings;
        settings.setVibrationEnabled(enabled);
        FakeVibrator vibrator;
        vibrator.present = present;
        VibrationService vibration(&settings, &vibrator);
        FakePlayer player;
        SoundService sound(&player, &vibration);
        // The context and vibration are handled inside playSound(), so one awaited call covers the
        // whole chain that the checks below look at.
        sync(sound.playSound());
        // The sound is expected in all three rows: neither the setting nor a missing vibrator may
        // silence it.
        QCOMPARE(player.played, QList<QUrl>{QUrl(QStringLiteral("qrc:/assets/audio.wav"))});
        QCOMPARE(vibrator.vibrations.size(), vibrations);
        if (vibrations)
            QCOMPARE(vibrator.vibrations.at(0), 500);
    }

    void theAudioContextIsSetOnceAndRetriedAfterAFailure() {
        // Vibration is not switched on here, so the three vibrations expected at the end also rest
        // on the setting being on by default.
        AppSettings settings;
        FakeVibrator vibrator;
        VibrationService vibration(&settings, &vibrator);
        FakePlayer player;
        player.failContext = 1;
        SoundService sound(&player, &vibration);
        ConsoleCapture console;

        sync(sound.playSound()); // fails to set the context, still plays
        QCOMPARE(console.lines(), QStringList{QStringLiteral("Error setting audio context: Exception: no output")});
        QCOMPARE(player.played.size(), 1);
        sync(sound.playSound()); // tries again, and succeeds
        sync(sound.playSound()); // not again
        // Three sounds but two calls: one that failed and one that succeeded. After the success
        // the service remembers it and does not ask again.
        QCOMPARE(player.contextCalls, 2);
        QCOMPARE(console.lines().size(), 2);
        QCOMPARE(console.lines().at(1), QStringLiteral("Audio context set successfully."));
        QCOMPARE(player.played.size(), 3);
        // The first sound vibrates too, since failing to set the context stops neither the sound
        // nor what follows it.
        QCOMPARE(vibrator.vibrations.size(), 3);
    }

    void aSoundThatFailsIsAConsoleLineOnly() {
        AppSettings settings;
        FakeVibrator vibrator;
        VibrationService vibration(&settings, &vibrator);
        FakePlayer player;
        player.failPlay = true;
        SoundService sound(&player, &vibration);
        ConsoleCapture console;
        sync(sound.playSound());
        // Looks at the last line because setting the context succeeds first and writes a line of
        // its own.
        QCOMPARE(console.lines().last(), QStringLiteral("Error playing sound: Exception: cannot decode"));
        QVERIFY(vibrator.vibrations.isEmpty()); // no vibration for a sound that never played
    }

    void theShippedSoundPlays() {
        if (!SoundEffectPlayer::available())
            QSKIP("built without Qt Multimedia (src/app/assets not added to the build)");
        // Comes before the check for an output, so that a build lacking the sound file fails even
        // on a machine where the rest is skipped.
        QVERIFY(QFile::exists(QStringLiteral(":/assets/audio.wav")));
        if (!SoundEffectPlayer::hasAudioOutput())
            QSKIP("no audio output here (a PulseAudio null sink gives one)");
        // The player is used directly. Through SoundService a failure would end as a console line
        // and the test would pass without a sound.
        SoundEffectPlayer player;
        player.setAudioContext();
        sync(player.play(SoundService::kSource)); // throws when it cannot load or start
    }

    // Without its sound library (not installed, or a file that is no library) the program plays
    // no sound, says so on the console and goes on, as a build without Qt Multimedia does.
    void aMissingSoundLibraryIsAConsoleLineOnly_data() {
        QTest::addColumn<QByteArray>("libraryFile");
        QTest::addColumn<QStringList>("lines");
        const QString missing = QStringLiteral("Exception: The sound library libquillmere-sound.so is missing");
        QTest::newRow("no library") << QByteArray()
                                    << QStringList{QStringLiteral("Error setting audio context: ") + missing,
                                                   QStringLiteral("Error playing sound: ") + missing};
        // The load message is expected twice because setting the context and playing each try to
        // load the library; a failed load is not remembered.
        QTest::newRow("not a library") << QByteArray("not an ELF file")
                                       << QStringList{QStringLiteral("Cannot load the sound library"),
                                                      QStringLiteral("Error setting audio context: ") + missing,
                                                      QStringLiteral("Cannot load the sound library"),
                                                      QStringLiteral("Error playing sound: ") + missing};
    }

    void aMissingSoundLibraryIsAConsoleLineOnly() {
        QFETCH(QByteArray, libraryFile);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        // Null and empty differ here: the default QByteArray of the first row is null and leaves
        // the folder without a file.
        if (!libraryFile.isNull()) {
            QFile file(dir.filePath(QStringLiteral("libquillmere-sound.so")));
            // The file object ends with this block, which closes it and writes out its contents
            // before the player looks for it.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(libraryFile);
        }
        AppSettings settings;
        FakeVibrator vibrator;
        VibrationService vibration(&settings, &vibrator);
        // The player searches just the temporary folder, so a library installed on the machine
        // cannot change the result.
        SoundEffectPlayer player({dir.path()});
        SoundService sound(&player, &vibration);
        ConsoleCapture console;
        sync(sound.playSound());
        QCOMPARE(console.lines().size(), lines.size());
        // Only the start of each line is compared, because the load message goes on with details
        // that are not fixed here.
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(console.lines().at(i).startsWith(lines.at(i)), qPrintable(console.lines().at(i)));
        // The context stays unset after the failure, so a later sound would try it again.
        QVERIFY(!sound.audioContextSet());
        QVERIFY(vibrator.vibrations.isEmpty());
    }

    // --- the application's feedback sink, behind the small reward ---

    void anAwardThroughTheApplicationSink_data() {
        QTest::addColumn<qint64>("max");
        QTest::addColumn<bool>("confettiSetting");
        QTest::addColumn<bool>("screenOpen");
        QTest::addColumn<bool>("addPointsFails");
        QTest::addColumn<int>("bursts");
        QTest::newRow("an award of 0") << qint64(0) << true << true << false << 1;
        QTest::newRow("confetti off") << qint64(20000) << false << true << false << 0;
        QTest::newRow("the screen closed meanwhile") << qint64(20000) << true << false << false << 0;
        QTest::newRow("the award failed") << qint64(20000) << true << true << true << 1;
    }

    void anAwardThroughTheApplicationSink() {
        QFETCH(qint64, max);
        QFETCH(bool, confettiSetting);
        QFETCH(bool, screenOpen);
        QFETCH(bool, addPointsFails);
        QFETCH(int, bursts);

        ScriptedServer server;
        // Plays the points endpoint: the request body is the award and the answer is the new
        // balance, so an award of 70 is answered with 570. The 500 added here has to match the
        // balance the task store is given below.
        server.setHandler([addPointsFails](const ScriptedServer::Request &r) {
            ScriptedServer::Response response;
            response.status = addPointsFails ? 500 : 200;
            response.body = QByteArray::number(500 + r.body.toLongLong());
            response.contentType = "text/plain";
            return response;
        });
        StoreFixture fx(server.url());
        // The sink is put into this local object, and the stores built from it below are the ones
        // that use it.
        Services services = fx.services();
        Mt19937Random confettiRandom(1);
        PointAnimation overlay(nullptr);
        AppSettings settings;
        FakeVibrator vibrator;
        VibrationService vibration(&settings, &vibrator);
        FakePlayer player;
        SoundService sound(&player, &vibration);
        ConfettiController confetti(&confettiRandom);
        AppFeedback sink(&overlay, &sound, &confetti, &confettiRandom);
        services.feedback = &sink;
        // Two settings objects are in play: the confetti switch is read from the fixture's, while
        // the local one serves vibration alone.
        fx.settings.setConfettiEnabled(confettiSetting);
        // The reward and task stores alone, without a session.
        Stores peers;
        QObject owner; // goes first, with the stores
        // The reward store goes into peers before the task store is built from the same peers.
        peers.rewards = new RewardController(services, peers, &owner);
        TodoController *todos = peers.todos = new TodoController(services, peers, &owner);
        todos->setPoints(500);

        auto *screen = new QObject;
        // A QCoro task starts at once and runs to its first wait. Deleting the screen after this
        // line therefore lands while the award is under way, which is the case of the screen
        // closed meanwhile.
        auto reward = todos->smallReward(screen, true, max, 0);
        if (!screenOpen)
            delete screen;
        // The task can be moved but not copied. A screen that stayed open is deleted only after
        // this wait, so it lives through the whole reward.
        sync(std::move(reward));
        if (screenOpen)
            delete screen;

        // The amount is taken from what was sent, as it is picked at run time up to max; the
        // expected balance is worked out from it. The award has to be the first request the server
        // sees.
        const qint64 award = server.requests().at(0).body.toLongLong();
        QCOMPARE(todos->points(), addPointsFails ? 500 : 500 + award);
        // Only points the server stored are counted up; a failed award is praised all the same.
        QCOMPARE(overlay.showing(), !addPointsFails);
        if (!addPointsFails) {
            QCOMPARE(overlay.from(), 500);
            QCOMPARE(overlay.to(), 500 + award);
        }
        if (max == 0)
            QCOMPARE(overlay.awardText(), QStringLiteral("+0.00"));
        // The sound is not part of what was awaited above and may come later, so this check waits
        // for it.
        QTRY_COMPARE(player.played.size(), 1);
        QCOMPARE(vibrator.vibrations.size(), 1);
        QCOMPARE(confetti.burstCount(), bursts);
        if (bursts) {
            const ConfettiBurst &burst = confetti.bursts().front();
            // Checks the particles really made as well as the number asked for; both ends, 50 and
            // 99, can occur.
            QVERIFY(burst.particles().size() >= 50 && burst.particles().size() <= 99);
            QVERIFY(burst.options().particleCount >= 50 && burst.options().particleCount <= 99);
            // Unlike the particle count, angle and spread exclude their upper ends: 55 can occur,
            // 125 cannot.
            QVERIFY(burst.options().angle >= 55 && burst.options().angle < 125);
            QVERIFY(burst.options().spread >= 50 && burst.options().spread < 70);
            QCOMPARE(burst.options().ticks, 150);
            QCOMPARE(burst.options().colors.size(), 6);
            QCOMPARE(burst.options().originY, 0.6);
        }
    }
};

QTEST_MAIN(TestFeedback)
#include "tst_feedback.moc"
