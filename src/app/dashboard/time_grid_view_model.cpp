/*
 * Turns the clock and the 24-hour setting into the values the time grid shows. A timer and the
 * task controller's signal both lead to update(), which compares fresh values with the stored ones
 * and emits only on a difference. The static helpers choose the hour range and classify a single
 * dot.
 */
#include "time_grid_view_model.h"

#include "screen_services.h"
#include "controllers/todo_controller.h"
#include "models/date_time.h"
#include "settings/app_settings.h"
#include "support/clock.h"

namespace quillmere {

TimeGridViewModel::TimeGridViewModel(QObject *parent) : AppViewModel(parent) {}

TimeGridViewModel::TimeGridViewModel(const ScreenServices &services, QObject *parent) : TimeGridViewModel(parent) { attach(services); }

void TimeGridViewModel::attach(const ScreenServices &s) {
    m_clock = s.clock;
    m_settings = s.settings;
    m_todos = s.todos;
    start();
}

void TimeGridViewModel::start() {
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &TimeGridViewModel::update);
    if (m_todos)
        connect(m_todos, &TodoController::dependentsChanged, this, &TimeGridViewModel::update);
    // Fills the values at once; the timer's first tick comes only after a full interval.
    update();
    m_tick.start();
}

void TimeGridViewModel::update() {
    const DateTime now = DateTime::nowLocal(*m_clock);
    const QString text = now.format(QStringLiteral("HH:mm"));
    if (text != m_timeText) {
        m_timeText = text;
        emit timeChanged();
    }
    const int hour = now.hour();
    const int quarter = now.minute() / 15;
    const Mode mode = modeFor(m_settings ? m_settings->showTimer24Hours() : true, hour);
    // The stored hour starts at -1, so the first pass gets past this check and announces the grid.
    if (hour == m_hour && quarter == m_quarter && mode == m_mode)
        return;
    m_hour = hour;
    m_quarter = quarter;
    m_mode = mode;
    emit gridChanged();
}

TimeGridViewModel::Mode TimeGridViewModel::modeFor(bool allDay, int currentHour) {
    if (allDay)
        return {24, 0};
    return currentHour >= 8 ? Mode{16, 8} : Mode{8, 0};
}

// The quarter matters only within the current hour: at 10:20 (quarter 1), 9:45 is Gone, 10:15 is
// Now and 10:30 is ToCome.
TimeGridViewModel::Dot TimeGridViewModel::dotAt(int hour, int quarter, int currentHour, int currentQuarter) {
    if (hour != currentHour)
        return hour < currentHour ? Dot::Gone : Dot::ToCome;
    if (quarter == currentQuarter)
        return Dot::Now;
    return quarter < currentQuarter ? Dot::Gone : Dot::ToCome;
}

} // namespace quillmere
