/*
 * Exposes six stored preferences as Qt properties, so that bindings and slots follow changes
 * through the notify signals. Getters answer from fields and never touch the store, which makes
 * them cheap and usable before init(). init() connects the object to its store; a setter called
 * earlier changes only the field, and a later init() with a store overwrites that value.
 */
#pragma once

#include <QObject>

namespace quillmere {

class PreferencesStore;

// The user's preferences for feedback and the home screen's dashboard. One per application
// root; every setter takes effect at once and writes its key without waiting.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool vibrationEnabled READ vibrationEnabled WRITE setVibrationEnabled NOTIFY vibrationEnabledChanged)
    Q_PROPERTY(bool confettiEnabled READ confettiEnabled WRITE setConfettiEnabled NOTIFY confettiEnabledChanged)
    Q_PROPERTY(bool showTimer READ showTimer WRITE setShowTimer NOTIFY showTimerChanged)
    Q_PROPERTY(bool showTimer24Hours READ showTimer24Hours WRITE setShowTimer24Hours NOTIFY showTimer24HoursChanged)
    Q_PROPERTY(qint64 lotteryPoints READ lotteryPoints WRITE setLotteryPoints NOTIFY lotteryPointsChanged)
    Q_PROPERTY(bool showHourCount READ showHourCount WRITE setShowHourCount NOTIFY showHourCountChanged)

public:
    // These strings are the names under which values are saved. Changing one makes the value saved
    // under the old name unseen, and the setting falls back to its default.
    static inline const QString kVibrationEnabled = QStringLiteral("vibration_enabled");
    static inline const QString kConfettiEnabled = QStringLiteral("confetti_enabled");
    static inline const QString kShowTimer = QStringLiteral("show_timer");
    static inline const QString kShowTimer24Hours = QStringLiteral("show_timer_24_hours");
    static inline const QString kLotteryPoints = QStringLiteral("lottery_points");
    static inline const QString kShowHourCount = QStringLiteral("show_hour_count");

    explicit AppSettings(QObject *parent = nullptr);

    // Keeps the store and reads the six keys, taking the default for every missing one.
    void init(PreferencesStore *store);
    // Null until init() has been given a store.
    PreferencesStore *store() const { return m_store; }

    bool vibrationEnabled() const { return m_vibrationEnabled; }
    bool confettiEnabled() const { return m_confettiEnabled; }
    bool showTimer() const { return m_showTimer; }
    bool showTimer24Hours() const { return m_showTimer24Hours; }
    qint64 lotteryPoints() const { return m_lotteryPoints; }
    bool showHourCount() const { return m_showHourCount; }

    void setVibrationEnabled(bool value);
    void setConfettiEnabled(bool value);
    void setShowTimer(bool value);
    void setShowTimer24Hours(bool value);
    void setLotteryPoints(qint64 value);
    void setShowHourCount(bool value);

signals:
    void vibrationEnabledChanged();
    void confettiEnabledChanged();
    void showTimerChanged();
    void showTimer24HoursChanged();
    void lotteryPointsChanged();
    void showHourCountChanged();

private:
    // Does nothing without a store, so the setters need no check of their own for boolean values.
    void writeBool(const QString &key, bool value);

    // Not deleted by this class, so the store must outlive this object or be replaced through
    // init().
    PreferencesStore *m_store = nullptr;
    // These initial values repeat the defaults that init() uses for missing keys. Change both
    // together, or a setting would differ depending on whether a store was loaded.
    bool m_vibrationEnabled = true;
    bool m_confettiEnabled = true;
    bool m_showTimer = true;
    bool m_showTimer24Hours = true;
    qint64 m_lotteryPoints = 50;
    bool m_showHourCount = false;
};

} // namespace quillmere
