#include "setting_view_model.h"

#include "screen_services.h"
#include "reward_rules.h"
#include "controllers/todo_controller.h"
#include "settings/app_settings.h"
#include "support/navigator.h"

#include <QRegularExpression>

namespace quillmere {

SettingViewModel::SettingViewModel(QObject *parent) : AppViewModel(parent) {}

SettingViewModel::SettingViewModel(const ScreenServices &services, QObject *parent) : SettingViewModel(parent) { attach(services); }

void SettingViewModel::attach(const ScreenServices &s) {
    m_settings = s.settings;
    m_todos = s.todos;
    m_navigator = s.navigator;
    watch();
}

void SettingViewModel::watch() {
    if (!m_settings)
        return;
    for (auto signal : {&AppSettings::vibrationEnabledChanged, &AppSettings::confettiEnabledChanged,
                        &AppSettings::showTimerChanged, &AppSettings::showTimer24HoursChanged,
                        &AppSettings::showHourCountChanged, &AppSettings::lotteryPointsChanged})
        connect(m_settings, signal, this, &SettingViewModel::changed);
}

bool SettingViewModel::vibrationEnabled() const { return m_settings && m_settings->vibrationEnabled(); }
bool SettingViewModel::confettiEnabled() const { return m_settings && m_settings->confettiEnabled(); }
bool SettingViewModel::showTimer() const { return m_settings && m_settings->showTimer(); }
bool SettingViewModel::showTimer24Hours() const { return m_settings && m_settings->showTimer24Hours(); }
bool SettingViewModel::showHourCount() const { return m_settings && m_settings->showHourCount(); }

QString SettingViewModel::lotteryPointsSubtitle() const {
    return QStringLiteral("当前积分：") + QString::number(m_settings ? m_settings->lotteryPoints() : 0);
}

void SettingViewModel::setVibrationEnabled(bool value) {
    if (m_settings)
        m_settings->setVibrationEnabled(value);
}

void SettingViewModel::setConfettiEnabled(bool value) {
    if (m_settings)
        m_settings->setConfettiEnabled(value);
}

void SettingViewModel::setShowTimer(bool value) {
    if (!m_settings)
        return;
    m_settings->setShowTimer(value);
    if (m_todos)
        m_todos->refreshDependents();
}

void SettingViewModel::setShowTimer24Hours(bool value) {
    if (!m_settings)
        return;
    m_settings->setShowTimer24Hours(value);
    if (m_todos)
        m_todos->refreshDependents();
}

void SettingViewModel::setShowHourCount(bool value) {
    if (m_settings)
        m_settings->setShowHourCount(value);
}

void SettingViewModel::lotteryTextEdited(const QString &text) {
    const std::optional<qint64> cost = parseLotteryCost(text);
    if (cost && m_settings)
        m_settings->setLotteryPoints(*cost);
}

std::optional<qint64> SettingViewModel::parseLotteryCost(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    const bool hex = match.hasCaptured(2) && !match.captured(2).isEmpty();
    bool ok = false;
    const qint64 value = hex ? match.captured(2).toLongLong(&ok, 16) : match.captured(3).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // beyond 64 bits
    if (negative && value != 0)
        return std::nullopt;
    if (value > rewardrules::kMaxCost)
        return std::nullopt; // its points would not fit in a balance: a draw would wrap around
    return value;
}

} // namespace quillmere
