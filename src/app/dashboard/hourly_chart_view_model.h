#pragma once

#include "app_view_model.h"
#include "controllers/todo_controller.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class Clock;
class TodoController;

// The hourly chart of the dashboard: how many tasks were completed in each hour of today. It
// counts again whenever the task list changes or the card redraws; it has no timer.
class HourlyChartViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList counts READ counts NOTIFY changed)
    // The cell's fill opacity; 0 marks an hour without tasks (drawn in the empty colour).
    Q_PROPERTY(QVariantList opacities READ opacities NOTIFY changed)
    Q_PROPERTY(int currentHour READ currentHour NOTIFY changed)

public:
    explicit HourlyChartViewModel(QObject *parent = nullptr);
    explicit HourlyChartViewModel(const ScreenServices &services, QObject *parent = nullptr);

    QVariantList counts() const;
    QVariantList opacities() const;
    int currentHour() const { return m_currentHour; }
    Q_INVOKABLE void recount();

    // Tasks completed strictly after today's local midnight and strictly before `now`, by hour.
    static QList<int> hourlyCounts(const QList<TodoPtr> &todos, const QDateTime &now);
    // Relative to the busiest hour: 0.2 to 0.9; 0 for an hour without tasks.
    static double cellOpacity(int count, int busiest);

signals:
    void changed();

private:
    void attach(const ScreenServices &services) override;
    void start();

    QPointer<TodoController> m_todos;
    const Clock *m_clock = nullptr;
    QList<int> m_counts = QList<int>(24, 0);
    int m_currentHour = 0;
};

} // namespace quillmere
