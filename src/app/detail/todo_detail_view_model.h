#pragma once

#include "app_view_model.h"
#include "models/todo.h"
#include "press_guard.h"
#include "screen_services.h"
#include "start_now.h"

#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillmere {

class TodoController;

// A task's steps as the rows the detail screen draws: a step, then (while it is expanded) its
// nested steps, to any depth. Every group starts collapsed; closing a group forgets which of
// its nested groups were open.
class SubtaskTreeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        ContentRole = Qt::UserRole + 1, // the step's text, "No content" when it has none
        CompleteRole,
        DepthRole, // 0 for a top-level step
        ExpandableRole, // has a non-empty list of nested steps
        ExpandedRole,
    };

    struct Row {
        const Subtask *step;
        int depth;
        bool expanded;
    };

    using QAbstractListModel::QAbstractListModel;

    // Starts over with these top-level steps, all collapsed.
    void setSubtasks(const QList<Subtask> &steps);
    const QList<Row> &rows() const { return m_rows; }
    static QString contentText(const Subtask &step);
    static bool isExpandable(const Subtask &step) { return step.subtasks && !step.subtasks->isEmpty(); }

    // A tap on a row: opens or closes its group. A row without nested steps, or a row number
    // outside the list, changes nothing and returns false.
    Q_INVOKABLE bool toggle(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // The rows of the group at `row` that are shown beneath it, counted to the next row that
    // is not nested in it.
    int shownBeneath(int row) const;

    QList<Subtask> m_steps; // the snapshot the rows point into; never changed after setSubtasks
    QList<Row> m_rows;
};

// The detail screen of one task: drawn from the task as it was when the screen opened, never
// changing it and not following later changes.
class TodoDetailViewModel : public AppViewModel {
    Q_OBJECT
    QML_ELEMENT
    // Set once by the screen; takes the snapshot of that task from the task store.
    Q_PROPERTY(qint64 todoId READ todoId WRITE setTodoId NOTIFY todoChanged)
    Q_PROPERTY(bool found READ found NOTIFY todoChanged)
    Q_PROPERTY(QString title READ title NOTIFY todoChanged)
    Q_PROPERTY(bool hasNote READ hasNote NOTIFY todoChanged)
    Q_PROPERTY(QString note READ note NOTIFY todoChanged)
    Q_PROPERTY(QString createdText READ createdText NOTIFY todoChanged)
    Q_PROPERTY(QString completedText READ completedText NOTIFY todoChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY todoChanged)
    Q_PROPERTY(bool hasSubtasks READ hasSubtasks NOTIFY todoChanged)
    Q_PROPERTY(QAbstractItemModel *subtasks READ subtasksModel CONSTANT)
    // "马上开始" is offered: the task (as shown) is unfinished, for now and without steps.
    Q_PROPERTY(bool canStartNow READ canStartNow NOTIFY todoChanged)

public:
    // The accent when the task's colour text reads as no colour.
    static constexpr QRgb kDefaultAccent = 0xFF448AFF;
    static inline const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm");

    explicit TodoDetailViewModel(QObject *parent = nullptr);
    explicit TodoDetailViewModel(const ScreenServices &services, QObject *parent = nullptr);

    qint64 todoId() const { return m_todoId; }
    // Looks the task up in the task store; an unknown id shows nothing, with a console line.
    void setTodoId(qint64 id);
    // Shows a copy of this task.
    void setTodo(const Todo &todo);

    bool found() const { return m_todo.has_value(); }
    QString title() const;
    bool hasNote() const;
    QString note() const;
    // "yyyy-MM-dd HH:mm", or empty when the task has no such time. The creation time is the
    // server's UTC stamp on the user's clock; the completion time is the app's own local stamp.
    QString createdText() const;
    QString completedText() const;
    QColor accentColor() const;
    bool hasSubtasks() const;
    bool canStartNow() const;
    // "马上开始": opens the task's focus session over this screen and breaks it down
    // (startnow::startTask). Presses while one is on its way are ignored.
    Q_INVOKABLE void startNow();
    QCoro::Task<startnow::Outcome> startNowTask();
    SubtaskTreeModel &subtasks() { return *m_subtasks; }
    QAbstractItemModel *subtasksModel() const { return m_subtasks; }

signals:
    void todoChanged();

private:
    void attach(const ScreenServices &services) override;

    TodoController *m_todos = nullptr;
    ScreenServices m_services;
    PressGuard m_startNow;
    qint64 m_todoId = -1;
    std::optional<Todo> m_todo;
    SubtaskTreeModel *m_subtasks;
};

} // namespace quillmere
