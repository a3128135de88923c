/*
 * Loads six preferences from a store into fields and keeps both in step afterwards. init() fills
 * the fields and then announces them; from then on a setter updates its field, writes the key and
 * emits its signal, in that order.
 */
#include "app_settings.h"

#include "preferences_store.h"

namespace quillmere {

AppSettings::AppSettings(QObject *parent) : QObject(parent) {}

void AppSettings::init(PreferencesStore *store) {
    m_store = store;
    // Without a store the fields keep their present values and no signal is sent. Setters still
    // work, but only in memory.
    if (!store)
        return;
    // The fields are assigned directly instead of through the setters, so loading does not write
    // defaults back as if the user had chosen them.
    m_vibrationEnabled = store->getBool(kVibrationEnabled).value_or(true);
    m_confettiEnabled = store->getBool(kConfettiEnabled).value_or(true);
    m_showTimer = store->getBool(kShowTimer).value_or(true);
    m_showTimer24Hours = store->getBool(kShowTimer24Hours).value_or(true);
    m_lotteryPoints = store->getInt(kLotteryPoints).value_or(50);
    m_showHourCount = store->getBool(kShowHourCount).value_or(false);
    // Signals wait until all the fields are loaded, so a slot that reads a second setting does not
    // see its old value.
    emit vibrationEnabledChanged();
    emit confettiEnabledChanged();
    emit showTimerChanged();
    emit showTimer24HoursChanged();
    emit lotteryPointsChanged();
    emit showHourCountChanged();
}

void AppSettings::writeBool(const QString &key, bool value) {
    if (m_store)
        m_store->setBool(key, value);
}

void AppSettings::setVibrationEnabled(bool value) {
    // The value is not compared with the old one: setting the same value again writes and emits
    // again. A slot on this signal must therefore not call the setter unconditionally, or it would
    // recurse.
    m_vibrationEnabled = value;
    writeBool(kVibrationEnabled, value);
    emit vibrationEnabledChanged();
}

void AppSettings::setConfettiEnabled(bool value) {
    m_confettiEnabled = value;
    writeBool(kConfettiEnabled, value);
    emit confettiEnabledChanged();
}

void AppSettings::setShowTimer(bool value) {
    m_showTimer = value;
    writeBool(kShowTimer, value);
    emit showTimerChanged();
}

void AppSettings::setShowTimer24Hours(bool value) {
    m_showTimer24Hours = value;
    writeBool(kShowTimer24Hours, value);
    emit showTimer24HoursChanged();
}

void AppSettings::setLotteryPoints(qint64 value) {
    m_lotteryPoints = value;
    if (m_store)
        m_store->setInt(kLotteryPoints, value);
    emit lotteryPointsChanged();
}

void AppSettings::setShowHourCount(bool value) {
    m_showHourCount = value;
    writeBool(kShowHourCount, value);
    emit showHourCountChanged();
}

} // namespace quillmere
