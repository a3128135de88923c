#pragma once

#include "app_view_model.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class AppSettings;
class Clock;
class TodoController;

// The day time grid of the dashboard: the clock and one dot per quarter hour. It reads the time
// every 10 seconds while it exists; the grid's values change (and the dots repaint) only when
// the hour, the quarter or the first column's hour changes.
class TimeGridViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeChanged)
    Q_PROPERTY(int hourCount READ hourCount NOTIFY gridChanged)
    Q_PROPERTY(int startHour READ startHour NOTIFY gridChanged)
    Q_PROPERTY(int currentHour READ currentHour NOTIFY gridChanged)
    Q_PROPERTY(int currentQuarter READ currentQuarter NOTIFY gridChanged)
    Q_PROPERTY(int preferredWidth READ preferredWidth NOTIFY gridChanged)

public:
    static constexpr int kTickMs = 10'000;
    enum class Dot { Gone, Now, ToCome };
    struct Mode {
        int hourCount;
        int startHour;
        bool operator==(const Mode &) const = default;
    };

    explicit TimeGridViewModel(QObject *parent = nullptr);
    explicit TimeGridViewModel(const ScreenServices &services, QObject *parent = nullptr);

    QString timeText() const { return m_timeText; }
    int hourCount() const { return m_mode.hourCount; }
    int startHour() const { return m_mode.startHour; }
    int currentHour() const { return m_hour; }
    int currentQuarter() const { return m_quarter; }
    // What the grid asks for; it takes less when less is given.
    int preferredWidth() const { return m_mode.hourCount * 14 + 200; }

    // Reads the clock and the 24-hour setting again (the tick, and every redraw of the card).
    Q_INVOKABLE void update();

    // All 24 hours with the setting; else 8 to 23 from 08:00 on, 0 to 7 before.
    static Mode modeFor(bool allDay, int currentHour);
    static Dot dotAt(int hour, int quarter, int currentHour, int currentQuarter);

signals:
    void timeChanged();
    void gridChanged();

private:
    void attach(const ScreenServices &services) override;
    void start();

    const Clock *m_clock = nullptr;
    QPointer<AppSettings> m_settings;
    QPointer<TodoController> m_todos;
    QTimer m_tick;
    QString m_timeText;
    Mode m_mode{24, 0};
    int m_hour = -1;
    int m_quarter = -1;
};

} // namespace quillmere
