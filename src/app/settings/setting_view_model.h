#pragma once

#include "app_view_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmere {

class AiService;
class AppSettings;
class Navigator;
class TodoController;

// The settings screen ("SettingView"): six rows over AppSettings, and the AI service. Every
// preference is saved at once; the two time-grid switches also make the home screen's dashboard
// redraw at once. The AI service is saved with its button, and can be tried first ("测试连接").
class SettingViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool vibrationEnabled READ vibrationEnabled NOTIFY changed)
    Q_PROPERTY(bool confettiEnabled READ confettiEnabled NOTIFY changed)
    Q_PROPERTY(bool showTimer READ showTimer NOTIFY changed)
    Q_PROPERTY(bool showTimer24Hours READ showTimer24Hours NOTIFY changed)
    Q_PROPERTY(bool showHourCount READ showHourCount NOTIFY changed)
    Q_PROPERTY(QString lotteryPointsSubtitle READ lotteryPointsSubtitle NOTIFY changed)
    // The AI service's stored address (the chat-completions address) and model.
    // Their own signal: the fields bound to them keep what is typed until a save or a clear.
    Q_PROPERTY(QString aiAddress READ aiAddress NOTIFY aiStoredChanged)
    Q_PROPERTY(QString aiModel READ aiModel NOTIFY aiStoredChanged)
    Q_PROPERTY(bool aiKeySaved READ aiKeySaved NOTIFY aiChanged)
    // A line saying which settings AI calls use when the installation file names providers.
    Q_PROPERTY(QString aiInstallationNote READ aiInstallationNote CONSTANT)
    Q_PROPERTY(bool aiTesting READ aiTesting NOTIFY aiChanged)
    Q_PROPERTY(bool aiSaving READ aiSaving NOTIFY aiChanged)
    // The last test's or save's result, in Chinese, and whether it went well.
    Q_PROPERTY(QString aiResult READ aiResult NOTIFY aiChanged)
    Q_PROPERTY(bool aiResultOk READ aiResultOk NOTIFY aiChanged)

public:
    explicit SettingViewModel(QObject *parent = nullptr);
    explicit SettingViewModel(const ScreenServices &services, QObject *parent = nullptr);

    bool vibrationEnabled() const;
    bool confettiEnabled() const;
    bool showTimer() const;
    bool showTimer24Hours() const;
    bool showHourCount() const;
    QString lotteryPointsSubtitle() const;
    QString aiAddress() const;
    QString aiModel() const;
    bool aiKeySaved() const { return m_aiKeySaved; }
    QString aiInstallationNote() const;
    bool aiTesting() const { return m_aiTesting; }
    bool aiSaving() const { return m_aiSaving; }
    QString aiResult() const { return m_aiResult; }
    bool aiResultOk() const { return m_aiResultOk; }

    static inline const QString kTestingText = QStringLiteral("正在测试连接…");

    Q_INVOKABLE void setVibrationEnabled(bool value);
    Q_INVOKABLE void setConfettiEnabled(bool value);
    Q_INVOKABLE void setShowTimer(bool value);
    Q_INVOKABLE void setShowTimer24Hours(bool value);
    // The hourly chart follows at the dashboard's next redraw, not at once.
    Q_INVOKABLE void setShowHourCount(bool value);
    // Every change of the lottery-cost field's text: a text that reads as a cost is saved at
    // once; anything else (empty, not a number, below zero) changes nothing.
    Q_INVOKABLE void lotteryTextEdited(const QString &text);

    // An optional sign and decimal digits, or hexadecimal digits after "0x", with blanks around
    // ignored. A negative cost is refused: a draw would then add points.
    static std::optional<qint64> parseLotteryCost(const QString &text);

    // The AI service's three fields as typed. An empty key keeps the saved one. A press while a
    // test (or a save) is on its way is ignored.
    Q_INVOKABLE void testAiService(const QString &address, const QString &model, const QString &key);
    Q_INVOKABLE void saveAiService(const QString &address, const QString &model, const QString &key);
    Q_INVOKABLE void clearAiService();

    // The result line of a connection test.
    static QString testResultText(const QString &model, const QString &reason, bool ok);

signals:
    void changed();
    void aiChanged();
    void aiStoredChanged();
    // The service was saved or cleared: the key field empties.
    void aiSaved();

private:
    void attach(const ScreenServices &services) override;
    void watch();
    QCoro::Task<> readKeyState();
    QCoro::Task<> runTest(QString address, QString model, QString key);
    QCoro::Task<> runSave(QString address, QString model, QString key, bool clear);
    void setAiResult(const QString &text, bool ok);

    QPointer<AppSettings> m_settings;
    QPointer<AiService> m_aiService;
    bool m_aiKeySaved = false;
    bool m_aiTesting = false;
    bool m_aiSaving = false;
    QString m_aiResult;
    bool m_aiResultOk = false;
    QPointer<TodoController> m_todos;
    QPointer<Navigator> m_navigator;
};

} // namespace quillmere
