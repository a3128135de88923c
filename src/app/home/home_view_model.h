#pragma once

#include "app_view_model.h"
#include "controllers/record_list_model.h"
#include "controllers/todo_controller.h"
#include "models/todo.h"

#include <QCoroQmlTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class AppSettings;
class TodoController;

using TodoSectionModel = RecordListModel<Todo>;

// The task page's rules: the three sections, reordering, the swipes and the dashboard card.
class HomeViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmere::RecordListModelBase *nowTodos READ nowModel CONSTANT)
    Q_PROPERTY(quillmere::RecordListModelBase *laterTodos READ laterModel CONSTANT)
    Q_PROPERTY(quillmere::RecordListModelBase *completedTodos READ completedModel CONSTANT)
    Q_PROPERTY(bool showTimer READ showTimer NOTIFY dashboardChanged)
    Q_PROPERTY(bool showHourCount READ showHourCount NOTIFY dashboardChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    // The collapsible groups below the "now" list.
    enum TaskGroupKind { LaterGroup, CompletedGroup };
    Q_ENUM(TaskGroupKind)

    explicit HomeViewModel(QObject *parent = nullptr);
    explicit HomeViewModel(const ScreenServices &services, QObject *parent = nullptr);

    TodoSectionModel &now() { return *m_now; }
    TodoSectionModel &later() { return *m_later; }
    TodoSectionModel &completed() { return *m_completed; }
    RecordListModelBase *nowModel() const { return m_now; }
    RecordListModelBase *laterModel() const { return m_later; }
    RecordListModelBase *completedModel() const { return m_completed; }

    // The dashboard card reads the settings when the task store asks its dependents to redraw.
    bool showTimer() const { return m_showTimer; }
    bool showHourCount() const { return m_showHourCount; }
    bool refreshing() const { return m_refreshing; }

    // Called once when the screen is set up: fetches when the screen was opened after a login.
    Q_INVOKABLE void setUp(bool refreshOnOpen);
    // Pull to refresh: fetches the whole account; the task ends when the fetch has.
    Q_INVOKABLE QCoro::QmlTask refresh();
    // A drag in the now section: the row at `from` ends up at `to`. The now section is numbered
    // again from the bottom and the indices are sent without waiting; a move that goes nowhere
    // (same place, a position outside the section) changes and sends nothing.
    Q_INVOKABLE void moveNowTask(int from, int to);
    // The same drag with the new position counted as a reorderable list reports it, with the
    // row still in its old place (one more than its final place when it moves down).
    void handleReorder(int oldPosition, int newPosition);
    // Left swipe on a now row: to the later group at once.
    Q_INVOKABLE void postpone(qint64 id);
    // Left swipe on a later row: back to now at once.
    Q_INVOKABLE void restoreToday(qint64 id);

    static QList<TodoSectionModel::Role> rowRoles();

signals:
    void dashboardChanged();
    void refreshingChanged();

private:
    void rebuildSections();
    void readDashboardSettings();
    void changeStatus(qint64 id, qint64 status);
    QCoro::Task<> sendStatus(TodoPtr todo, std::optional<qint64> previous);
    QCoro::Task<> sendOrder(QMap<qint64, qint64> indices, QList<std::pair<TodoPtr, std::optional<qint64>>> previous);
    QCoro::Task<> refreshData();

    void attach(const ScreenServices &services) override;
    void watch(TodoController *todos, AppSettings *settings);

    TodoController *m_todos = nullptr;
    AppSettings *m_settings = nullptr;
    TodoSectionModel *m_now;
    TodoSectionModel *m_later;
    TodoSectionModel *m_completed;
    bool m_showTimer = true;
    bool m_showHourCount = false;
    bool m_refreshing = false;
};

} // namespace quillmere
