// The settings screen's rules without a server: the defaults, the lottery cost as typed, and the
// switches saved and redrawing the dashboard.
#include "screen_fixture.h"
#include "setting_view_model.h"
#include "store_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Counts the writes of the lottery cost.
class CountingPreferences final : public PreferencesStore {
public:
    // Holds the actual values. Each override forwards here, so the settings read back what they
    // wrote just as with a plain in-memory store.
    InMemoryPreferencesStore inner;
    // Values in the order written, repeats included. The key is not recorded, so an integer
    // written under another key would show up here too.
    QList<qint64> intWrites;
    std::optional<QString> getString(const QString &key) const override { return inner.getString(key); }
    std::optional<bool> getBool(const QString &key) const override { return inner.getBool(key); }
    std::optional<qint64> getInt(const QString &key) const override { return inner.getInt(key); }
    void setString(const QString &key, const QString &value) override { inner.setString(key, value); }
    void setBool(const QString &key, bool value) override { inner.setBool(key, value); }
    void setInt(const QString &key, qint64 value) override {
        intWrites << value;
        inner.setInt(key, value);
    }
    void remove(const QString &key) override { inner.remove(key); }
};

} // namespace

// Each test builds its own fixture, store and view model, so no setting leaks from one to the
// next. The view model is declared last and is therefore destroyed first, before the store and
// fixture it was built over.
class TestSettingsRules : public QObject {
    Q_OBJECT

private slots:
    void freshSettings() {
        StoreFixture fx(QUrl(QStringLiteral("http://127.0.0.1:9")));
        // Nothing is stored, so the values checked below can only be the defaults.
        InMemoryPreferencesStore empty;
        fx.settings.init(&empty);
        SettingViewModel vm(withoutTasks(fx));
        QVERIFY(vm.vibrationEnabled());
        QVERIFY(vm.confettiEnabled());
        QVERIFY(vm.showTimer());
        QVERIFY(vm.showTimer24Hours());
        QVERIFY(!vm.showHourCount());
        QCOMPARE(vm.lotteryPointsSubtitle(), QStringLiteral("当前积分：50"));
    }

    // Qt Test pairs this with lotteryCostParsing by the _data suffix and runs that test once per
    // row.
    void lotteryCostParsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cost"); // -1: not taken
        QTest::newRow("decimal") << "120" << qint64(120);
        QTest::newRow("hexadecimal") << "0x1f" << qint64(31);
        QTest::newRow("upper hexadecimal") << "0X1F" << qint64(31);
        QTest::newRow("blanks around") << " 7 " << qint64(7);
        QTest::newRow("plus sign") << "+8" << qint64(8);
        QTest::newRow("zero") << "0" << qint64(0);
        // The sign alone does not rule a text out: minus zero is still zero, while -5 is refused.
        QTest::newRow("minus zero") << "-0" << qint64(0);
        QTest::newRow("letter") << "a" << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("negative hexadecimal") << "-0x5" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("blank inside") << "1 2" << qint64(-1);
        QTest::newRow("bare 0x") << "0x" << qint64(-1);
        QTest::newRow("decimal point") << "1.5" << qint64(-1);
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(-1);
        // Its points (a hundred hundredths each) would not fit in 64 bits: a draw would wrap.
        QTest::newRow("points beyond 64 bits") << "184467440737095517" << qint64(-1);
        // The 64-bit maximum is 9223372036854775807. This cost times 100 is 9223372036854775800,
        // which fits with 7 to spare; one more gives 9223372036854775900, which does not.
        QTest::newRow("largest cost whose points fit") << "92233720368547758" << qint64(92233720368547758);
        QTest::newRow("one above it") << "92233720368547759" << qint64(-1);
    }

    void lotteryCostParsing() {
        QFETCH(QString, text);
        QFETCH(qint64, cost);
        const auto parsed = SettingViewModel::parseLotteryCost(text);
        // Zero is a valid cost, so acceptance is read from the optional itself and not from the
        // value being nonzero.
        QCOMPARE(parsed.has_value(), cost >= 0);
        if (parsed)
            QCOMPARE(*parsed, cost);
    }

    // Typing "120" saves 1, 12 and 120; a letter or a negative number saves nothing.
    void lotteryFieldSavesEachKeystroke() {
        StoreFixture fx(QUrl(QStringLiteral("http://127.0.0.1:9")));
        CountingPreferences prefs;
        fx.settings.init(&prefs);
        SettingViewModel vm(withoutTasks(fx));
        for (const char *text : {"1", "12", "120", "120a", "", "-", "-5"})
            vm.lotteryTextEdited(QString::fromLatin1(text));
        // Comparing the whole list also proves that "120a" was refused outright: had its leading
        // digits been taken, a second 120 would follow. The parentheses keep the commas in the
        // braces from splitting the macro's arguments.
        QCOMPARE(prefs.intWrites, (QList<qint64>{1, 12, 120}));
        QCOMPARE(fx.settings.lotteryPoints(), 120);
        QCOMPARE(vm.lotteryPointsSubtitle(), QStringLiteral("当前积分：120"));
    }

    // The timer switches make the dashboard redraw at once; the chart switch waits for the next
    // redraw. Every switch is saved.
    void switchesSaveAndTheTimerOnesRedraw() {
        StoreFixture fx(QUrl(QStringLiteral("http://127.0.0.1:9")));
        fx.createStores();
        InMemoryPreferencesStore prefs;
        fx.settings.init(&prefs);
        SettingViewModel vm(screenServices(fx));
        QSignalSpy redraws(fx.todos, &TodoController::dependentsChanged);
        QSignalSpy changes(&vm, &SettingViewModel::changed);
        // Every switch is set to the opposite of its default, as freshSettings lists them, so each
        // call is a real change.
        vm.setVibrationEnabled(false);
        vm.setConfettiEnabled(false);
        vm.setShowHourCount(true);
        QCOMPARE(redraws.size(), 0);
        vm.setShowTimer(false);
        // Checked without returning to the event loop, so the signal has to be emitted inside the
        // setter.
        QCOMPARE(redraws.size(), 1);
        vm.setShowTimer24Hours(false);
        QCOMPARE(redraws.size(), 2);
        QCOMPARE(changes.size(), 5);
        // Read from the store, not the view model. An absent key would give an empty optional,
        // which differs from a stored false.
        QCOMPARE(prefs.getBool(AppSettings::kVibrationEnabled), std::optional<bool>(false));
        QCOMPARE(prefs.getBool(AppSettings::kConfettiEnabled), std::optional<bool>(false));
        QCOMPARE(prefs.getBool(AppSettings::kShowHourCount), std::optional<bool>(true));
        QCOMPARE(prefs.getBool(AppSettings::kShowTimer), std::optional<bool>(false));
        QCOMPARE(prefs.getBool(AppSettings::kShowTimer24Hours), std::optional<bool>(false));
    }
};

QTEST_MAIN(TestSettingsRules)
#include "tst_settings_rules.moc"
