/*
 * Passes the preference rows straight through to AppSettings and keeps state only for the AI form:
 * whether a key is saved, what is running and the last result. Preference setters emit nothing
 * themselves; the change comes back through the settings' own signals, which watch() forwards.
 * Work on the AI service runs in detached coroutines, each holding a ScreenGuard because the
 * screen may close before the answer arrives. m_aiTesting and m_aiSaving together admit one test,
 * save or clear at a time.
 */
#include "setting_view_model.h"

#include "screen_guard.h"
#include "controllers/services.h"
#include "screen_services.h"
#include "ai/ai_service.h"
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
    m_aiService = s.aiService;
    watch();
    if (m_aiService)
        startDetached(readKeyState());
}

// The answer comes later, so aiKeySaved reads false until then. A reply without a value also
// counts as no saved key.
QCoro::Task<> SettingViewModel::readKeyState() {
    const ScreenGuard self(this);
    QPointer<AiService> service = m_aiService;
    const std::optional<bool> saved = co_await service->hasKey();
    // The wait may have outlived the screen, so members are touched only after this check, here
    // and in the other coroutines.
    if (!self)
        co_return;
    self->m_aiKeySaved = saved.value_or(false);
    emit self->aiChanged();
}

QString SettingViewModel::aiAddress() const { return m_aiService ? m_aiService->url().toString() : QString(); }
QString SettingViewModel::aiModel() const { return m_aiService ? m_aiService->model() : QString(); }

// Three cases: nothing to say when the installation names no providers, one text when it overrides
// this screen, another when it covers only part of the AI features.
QString SettingViewModel::aiInstallationNote() const {
    if (!m_aiService || !m_aiService->installationNamesProviders())
        return {};
    if (m_aiService->installationWins())
        return QStringLiteral("正在使用安装配置文件（quillmere.conf）中的 AI 服务，这里的设置不会生效");
    return QStringLiteral("安装配置文件（quillmere.conf）设置了部分 AI 服务，其余的 AI 功能使用这里的设置");
}

// Stores the text and its flag before the one signal, so a binding cannot pair a new text with the
// old flag.
void SettingViewModel::setAiResult(const QString &text, bool ok) {
    m_aiResult = text;
    m_aiResultOk = ok;
    emit aiChanged();
}

QString SettingViewModel::testResultText(const QString &model, const QString &reason, bool ok) {
    if (ok)
        return QStringLiteral("连接成功：模型 %1 已回答").arg(model.trimmed());
    return QStringLiteral("连接失败：") + reason;
}

void SettingViewModel::testAiService(const QString &address, const QString &model, const QString &key) {
    if (!m_aiService || m_aiTesting || m_aiSaving)
        return;
    startDetached(runTest(address, model, key));
}

void SettingViewModel::saveAiService(const QString &address, const QString &model, const QString &key) {
    if (!m_aiService || m_aiTesting || m_aiSaving)
        return;
    startDetached(runSave(address, model, key, false));
}

void SettingViewModel::clearAiService() {
    if (!m_aiService || m_aiTesting || m_aiSaving)
        return;
    // Clearing shares runSave() with saving, and with it the busy flag and the way the result is
    // reported.
    startDetached(runSave(QString(), QString(), QString(), true));
}

// The strings are taken by value: the coroutine goes on after its caller has returned, when
// references to the caller's strings could dangle.
QCoro::Task<> SettingViewModel::runTest(QString address, QString model, QString key) {
    const ScreenGuard self(this);
    QPointer<AiService> service = m_aiService;
    // Raised before the first co_await, so a press made while the service is answering already
    // finds it set.
    m_aiTesting = true;
    setAiResult(kTestingText, false);
    // The key is moved, as nothing needs it afterwards; the model is passed on without a move
    // because the result line names it.
    const AiHelper::Outcome outcome = co_await service->test(address, model, std::move(key));
    if (!self)
        co_return;
    self->m_aiTesting = false;
    self->setAiResult(testResultText(model, outcome.reason, outcome.ok()), outcome.ok());
}

QCoro::Task<> SettingViewModel::runSave(QString address, QString model, QString key, bool clear) {
    const ScreenGuard self(this);
    QPointer<AiService> service = m_aiService;
    m_aiSaving = true;
    emit aiChanged();
    AiService::Result result;
    if (clear)
        result = co_await service->clear();
    else
        result = co_await service->save(std::move(address), std::move(model), std::move(key));
    // Success alone does not tell whether a key is stored, since saving with an empty key keeps
    // the earlier one; the service is asked again. It is checked first because it may have gone
    // during the save.
    std::optional<bool> keySaved;
    if (result.ok && service)
        keySaved = co_await service->hasKey();
    // By now the save or clear has finished; a closed screen only misses the report.
    if (!self)
        co_return;
    // The busy flag and the key state change before setAiResult(), whose signal announces them
    // along with the result. Without an answer about the key, the earlier state stays.
    self->m_aiSaving = false;
    if (keySaved)
        self->m_aiKeySaved = *keySaved;
    self->setAiResult(result.text, result.ok);
    // After a failure neither signal goes out, so the typed fields stay as they are for another
    // try.
    if (result.ok) {
        emit self->aiStoredChanged();
        emit self->aiSaved();
    }
}

void SettingViewModel::watch() {
    if (!m_settings)
        return;
    // The listed signals share one member-pointer type, which lets a single loop connect them. A
    // preference added to the screen needs its signal here, or its row would not follow changes
    // made elsewhere.
    for (auto signal : {&AppSettings::vibrationEnabledChanged, &AppSettings::confettiEnabledChanged,
                        &AppSettings::showTimerChanged, &AppSettings::showTimer24HoursChanged,
                        &AppSettings::showHourCountChanged, &AppSettings::lotteryPointsChanged})
        connect(m_settings, signal, this, &SettingViewModel::changed);
}

// Without settings the switches read as off, and the lottery cost below as 0.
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
    // Written before the refresh, so that whatever redraws reads the new value.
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

// Runs on each keystroke: typing 120 saves 1, then 12, then 120. Emptying the field leaves the
// last cost in place.
void SettingViewModel::lotteryTextEdited(const QString &text) {
    const std::optional<qint64> cost = parseLotteryCost(text);
    if (cost && m_settings)
        m_settings->setLotteryPoints(*cost);
}

// " 0x1F " gives 31, "+25" gives 25 and "010" gives 10, as a leading zero does not mean octal.
// "1.5", "0x" and "- 5" do not match the form and give nothing.
std::optional<qint64> SettingViewModel::parseLotteryCost(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    // Only one of the two digit groups takes part in a match, so a filled group 2 decides the
    // base.
    const bool hex = match.hasCaptured(2) && !match.captured(2).isEmpty();
    bool ok = false;
    // The digits are converted without their sign, so 9223372036854775807 is the largest number
    // that passes this step.
    const qint64 value = hex ? match.captured(2).toLongLong(&ok, 16) : match.captured(3).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // beyond 64 bits
    // "-0" still reads as 0; "-5" is refused.
    if (negative && value != 0)
        return std::nullopt;
    if (value > rewardrules::kMaxCost)
        return std::nullopt; // its points would not fit in a balance: a draw would wrap around
    return value;
}

} // namespace quillmere
