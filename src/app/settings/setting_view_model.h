#pragma once

#include "app_view_model.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmere {

class AppSettings;
class Navigator;
class TodoController;

// The settings screen ("SettingView"): six rows over AppSettings. Every change is saved at once;
// the two time-grid switches also make the home screen's dashboard redraw at once.
class SettingViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool vibrationEnabled READ vibrationEnabled NOTIFY changed)
    Q_PROPERTY(bool confettiEnabled READ confettiEnabled NOTIFY changed)
    Q_PROPERTY(bool showTimer READ showTimer NOTIFY changed)
    Q_PROPERTY(bool showTimer24Hours READ showTimer24Hours NOTIFY changed)
    Q_PROPERTY(bool showHourCount READ showHourCount NOTIFY changed)
    Q_PROPERTY(QString lotteryPointsSubtitle READ lotteryPointsSubtitle NOTIFY changed)

public:
    explicit SettingViewModel(QObject *parent = nullptr);
    explicit SettingViewModel(const ScreenServices &services, QObject *parent = nullptr);

    bool vibrationEnabled() const;
    bool confettiEnabled() const;
    bool showTimer() const;
    bool showTimer24Hours() const;
    bool showHourCount() const;
    QString lotteryPointsSubtitle() const;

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

signals:
    void changed();

private:
    void attach(const ScreenServices &services) override;
    void watch();

    QPointer<AppSettings> m_settings;
    QPointer<TodoController> m_todos;
    QPointer<Navigator> m_navigator;
};

} // namespace quillmere
