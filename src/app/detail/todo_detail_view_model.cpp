#include "todo_detail_view_model.h"

#include "screen_guard.h"
#include "screen_services.h"
#include "controllers/services.h"
#include "controllers/todo_controller.h"
#include "support/colors.h"
#include "support/console.h"

namespace quillmere {

void SubtaskTreeModel::setSubtasks(const QList<Subtask> &steps) {
    beginResetModel();
    m_rows.clear();
    m_steps = steps;
    // Iterating as const keeps the list from detaching, so the stored addresses stay those of the
    // elements in m_steps.
    for (const Subtask &step : std::as_const(m_steps))
        m_rows.append({&step, 0, false});
    endResetModel();
}

QString SubtaskTreeModel::contentText(const Subtask &step) {
    return step.content ? *step.content : QStringLiteral("No content");
}

// Relies on nested rows following their group directly with a greater depth. For depths 0, 1, 2,
// 1, 0 and row 0, the scan stops at row 4 and returns 3.
int SubtaskTreeModel::shownBeneath(int row) const {
    const int depth = m_rows.at(row).depth;
    int end = row + 1;
    while (end < m_rows.size() && m_rows.at(end).depth > depth)
        ++end;
    return end - row - 1;
}

bool SubtaskTreeModel::toggle(int row) {
    if (row < 0 || row >= m_rows.size() || !isExpandable(*m_rows.at(row).step))
        return false;
    Row &group = m_rows[row];
    if (group.expanded) {
        const int count = shownBeneath(row);
        if (count > 0) {
            beginRemoveRows({}, row + 1, row + count);
            m_rows.remove(row + 1, count);
            endRemoveRows();
        }
        // Looked up again because removing rows may invalidate the group reference.
        m_rows[row].expanded = false;
    } else {
        // This list lives in m_steps, so inserting into m_rows leaves it in place. The group
        // reference may dangle after the first insert, which is why its depth is copied and its
        // flag set beforehand.
        const QList<Subtask> &nested = *group.step->subtasks;
        const int depth = group.depth + 1;
        group.expanded = true;
        // The group is known to have nested steps here, so the announced range is never empty.
        beginInsertRows({}, row + 1, row + int(nested.size()));
        int at = row + 1;
        for (const Subtask &step : nested)
            m_rows.insert(at++, {&step, depth, false});
        endInsertRows();
    }
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {ExpandedRole});
    return true;
}

int SubtaskTreeModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant SubtaskTreeModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case ContentRole:
        return contentText(*row.step);
    case CompleteRole:
        return row.step->isComplete;
    case DepthRole:
        return row.depth;
    case ExpandableRole:
        return isExpandable(*row.step);
    case ExpandedRole:
        return row.expanded;
    default:
        return {};
    }
}

QHash<int, QByteArray> SubtaskTreeModel::roleNames() const {
    return {{ContentRole, "content"},
            {CompleteRole, "complete"},
            {DepthRole, "depth"},
            {ExpandableRole, "expandable"},
            {ExpandedRole, "expanded"}};
}

TodoDetailViewModel::TodoDetailViewModel(QObject *parent) : AppViewModel(parent), m_subtasks(new SubtaskTreeModel(this)) {}

TodoDetailViewModel::TodoDetailViewModel(const ScreenServices &services, QObject *parent) : TodoDetailViewModel(parent) { attach(services); }

// Must run before setTodoId: without a store the lookup finds nothing.
void TodoDetailViewModel::attach(const ScreenServices &s) {
    m_todos = s.todos;
    m_services = s;
}

void TodoDetailViewModel::setTodoId(qint64 id) {
    m_todoId = id;
    TodoPtr todo;
    if (m_todos) {
        const auto &list = m_todos->todos();
        todo = list.findById(id);
    }
    if (!todo) {
        console(QStringLiteral("No task with id %1 to show").arg(id));
        m_todo.reset();
        m_subtasks->setSubtasks({});
        emit todoChanged();
        return;
    }
    setTodo(*todo);
}

void TodoDetailViewModel::setTodo(const Todo &todo) {
    m_todo = todo;
    if (todo.id)
        m_todoId = *todo.id;
    m_subtasks->setSubtasks(todo.subtasks.value_or(QList<Subtask>()));
    emit todoChanged();
}

QString TodoDetailViewModel::title() const {
    if (!m_todo)
        return {};
    return m_todo->name ? *m_todo->name : QStringLiteral("Untitled Task");
}

bool TodoDetailViewModel::hasNote() const { return m_todo && m_todo->content && !m_todo->content->isEmpty(); }

QString TodoDetailViewModel::note() const { return hasNote() ? *m_todo->content : QString(); }

QString TodoDetailViewModel::createdText() const {
    if (!m_todo || !m_todo->createTime)
        return {};
    return serverStampToLocal(*m_todo->createTime).format(kDateFormat);
}

QString TodoDetailViewModel::completedText() const {
    if (!m_todo || !m_todo->completeTime)
        return {};
    return m_todo->completeTime->format(kDateFormat);
}

QColor TodoDetailViewModel::accentColor() const {
    std::optional<Argb> argb;
    // A missing colour and one that can't be parsed both leave argb empty and end in the default
    // accent.
    if (m_todo && m_todo->color)
        argb = tryColorFromString(*m_todo->color);
    return QColor::fromRgba(argb.value_or(kDefaultAccent));
}

bool TodoDetailViewModel::canStartNow() const { return m_todo && startnow::offered(*m_todo); }

void TodoDetailViewModel::startNow() { startDetached(startNowTask()); }

QCoro::Task<startnow::Outcome> TodoDetailViewModel::startNowTask() {
    if (!canStartNow() || m_startNow.busy())
        co_return startnow::Outcome::NotStartable;
    // The screen can be destroyed during the await, so after it members are reached only through
    // this guard.
    const ScreenGuard self(this);
    m_startNow.setBusy(true);
    const startnow::Outcome outcome = co_await startnow::startTask(startnow::servicesOf(m_services), m_todoId);
    if (self)
        self->m_startNow.setBusy(false);
    co_return outcome;
}

bool TodoDetailViewModel::hasSubtasks() const { return m_todo && m_todo->subtasks && !m_todo->subtasks->isEmpty(); }

} // namespace quillmere
