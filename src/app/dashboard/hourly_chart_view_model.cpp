/*
 * Keeps 24 hourly completion counts and turns them into cell opacities. Attaching stores the
 * services and connects the task list's signals to recount(), which reads the clock, rebuilds the
 * counts and the current hour, then emits one signal for the properties. The static helpers do the
 * arithmetic and touch no member state.
 */
#include "hourly_chart_view_model.h"

#include "screen_services.h"
#include "controllers/todo_controller.h"
#include "support/clock.h"

#include <algorithm>

namespace quillmere {

HourlyChartViewModel::HourlyChartViewModel(QObject *parent) : AppViewModel(parent) {}

HourlyChartViewModel::HourlyChartViewModel(const ScreenServices &services, QObject *parent) : HourlyChartViewModel(parent) { attach(services); }

void HourlyChartViewModel::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_clock = s.clock;
    start();
}

void HourlyChartViewModel::start() {
    if (m_todos) {
        connect(m_todos->todosModel(), &RecordListModelBase::changed, this, &HourlyChartViewModel::recount);
        connect(m_todos, &TodoController::dependentsChanged, this, &HourlyChartViewModel::recount);
    }
    recount();
}

void HourlyChartViewModel::recount() {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock->nowEpochMicros() / 1000);
    // Without a controller the list still has 24 zeros, because opacities() dereferences the
    // maximum and so needs a non-empty list.
    m_counts = m_todos ? hourlyCounts(m_todos->todos().items(), now) : QList<int>(24, 0);
    m_currentHour = now.time().hour();
    emit changed();
}

QVariantList HourlyChartViewModel::counts() const {
    QVariantList out;
    for (int c : m_counts)
        out << c;
    return out;
}

QVariantList HourlyChartViewModel::opacities() const {
    const int busiest = *std::max_element(m_counts.begin(), m_counts.end());
    QVariantList out;
    for (int c : m_counts)
        out << cellOpacity(c, busiest);
    return out;
}

QList<int> HourlyChartViewModel::hourlyCounts(const QList<TodoPtr> &todos, const QDateTime &now) {
    QList<int> counts(24, 0);
    const QDateTime local = now.toLocalTime();
    const QDateTime startOfDay(local.date(), QTime(0, 0));
    for (const TodoPtr &todo : todos) {
        if (!todo || !todo->completeTime)
            continue;
        const QDateTime done = todo->completeTime->toQDateTime().toLocalTime();
        // Both sides are in local time, so hour() is a valid index from 0 to 23.
        if (done > startOfDay && done < local)
            ++counts[done.time().hour()];
    }
    return counts;
}

double HourlyChartViewModel::cellOpacity(int count, int busiest) {
    if (count <= 0 || busiest <= 0)
        return 0;
    // With a busiest hour of 4, a count of 1 gives 0.25 * 0.7 + 0.2 = 0.375 and a count of 4 gives
    // 0.9.
    return std::clamp(double(count) / busiest * 0.7 + 0.2, 0.2, 0.9);
}

} // namespace quillmere
