/*
 * Lists the templates, turns them into tasks, and deletes, reorders and edits them. The edit sheet
 * works on its own copies: prepareSheet() loads them, the setters and selectSheetColor() change
 * them, and saveSheet() builds a template from them, so each opening of the sheet has to start
 * with prepareSheet(). m_marks holds the ids of templates already used for a task. Writes to the
 * stores run detached, and the screen does not wait for them.
 */
#include "template_view_model.h"

#include "add_todo.h"
#include "screen_guard.h"
#include "screen_services.h"
#include "support/colors.h"
#include "support/list_move.h"
#include "support/undo_center.h"

namespace quillmere {

namespace {

// A free function, so that the coroutine keeps its own copies of the arguments. A lambda that was
// itself a coroutine would lose its captures once the lambda object is destroyed.
QCoro::Task<> deleteHidden(QPointer<TodoTemplateController> templates, qint64 id) {
    if (templates)
        co_await templates->deleteHiddenTemplate(id);
}

} // namespace

TemplateViewModel::TemplateViewModel(QObject *parent) : AppViewModel(parent) {}

TemplateViewModel::TemplateViewModel(const ScreenServices &services, QObject *parent) : TemplateViewModel(parent) { attach(services); }

void TemplateViewModel::attach(const ScreenServices &s) {
    m_undo = s.undo;
    setStores(s.todos, s.templates);
}

void TemplateViewModel::setStores(TodoController *todos, TodoTemplateController *templates) {
    m_todos = todos;
    m_templates = nullptr;
    // Ends the link to the previous store, whose changes would otherwise keep pruning marks
    // against the new one. On the first call the connection is empty and this does nothing.
    disconnect(m_watch);
    m_templates = templates;
    m_templatesView.setSourceModel(m_templates ? m_templates->templatesModel() : nullptr);
    if (m_templates)
        m_watch = connect(&m_templates->templates(), &RecordListModelBase::changed, this,
                          &TemplateViewModel::dropMarksOfGoneTemplates);
}

TodoController *TemplateViewModel::todos() { return m_todos; }

TodoTemplateController *TemplateViewModel::store() { return m_templates; }

QAbstractItemModel *TemplateViewModel::templatesModel() { return store() ? &m_templatesView : nullptr; }

QVariantList TemplateViewModel::marks() const {
    QVariantList out;
    for (const qint64 id : m_marks)
        out << id;
    return out;
}

// Keeps the marks whose template is still listed: marks 3 and 7 with templates 3 and 5 present
// leave only 3. The signal goes out only when a mark was dropped. The store is used unchecked, as
// this is connected only while there is one.
void TemplateViewModel::dropMarksOfGoneTemplates() {
    QSet<qint64> present;
    for (const auto &t : m_templates->templates().items())
        if (t->id)
            present.insert(*t->id);
    const QSet<qint64> kept = m_marks & present;
    if (kept != m_marks) {
        m_marks = kept;
        emit marksChanged();
    }
}

// Only builds the task; storing it is up to the caller. Position and time come in as arguments, so
// the result depends on nothing else, and the steps start as not done.
Todo TemplateViewModel::taskFromTemplate(const TodoTemplate &tmpl, qint64 index, const DateTime &createTime) {
    Todo task;
    task.name = tmpl.name;
    task.content = tmpl.content;
    task.color = tmpl.color;
    task.level = 1;
    task.status = Todo::Now;
    task.index = index;
    task.createTime = createTime;
    QList<Subtask> steps;
    for (const QString &text : tmpl.subtasks) {
        Subtask step;
        step.content = text;
        step.isComplete = false;
        steps.append(step);
    }
    task.subtasks = steps;
    return task;
}

void TemplateViewModel::addTaskFrom(int row) {
    if (!store() || !todos())
        return;
    const auto tmpl = m_templates->templates().at(row);
    if (!tmpl || !tmpl->id || m_marks.contains(*tmpl->id))
        return; // a ticked row does nothing
    const DateTime now = DateTime::nowLocal(m_todos->clock());
    startDetached(m_todos->createTodo({taskFromTemplate(*tmpl, add_todo::nextIndex(*m_todos), now)}));
    // Marked without waiting for the task to be stored, so a quick second press on the row is
    // already turned away.
    m_marks.insert(*tmpl->id);
    emit marksChanged();
}

void TemplateViewModel::deleteTemplate(int row) {
    if (!store())
        return;
    const auto tmpl = m_templates->templates().at(row);
    if (!tmpl || !tmpl->id)
        return;
    const qint64 id = *tmpl->id;
    // With undo available the template is only hidden for now, and its deletion is left to the
    // offer below. Without it, or when hiding fails, the template is deleted right away.
    if (!m_undo || !m_templates->hideTemplate(id)) {
        startDetached(m_templates->deleteTemplate(id));
        return;
    }
    // The callbacks may run after this screen has closed, so they capture the store's guarded
    // pointer and the id, not this object.
    const QPointer<TodoTemplateController> templates = m_templates;
    m_undo->offer(
        UndoCenter::kDeletedTitle, kDeletedText,
        [templates, id] {
            if (templates)
                templates->showHiddenTemplate(id);
        },
        [templates, id] { return deleteHidden(templates, id); });
}

void TemplateViewModel::moveTemplate(int from, int to) {
    if (!store())
        return;
    TemplateListModel &list = m_templates->templates();
    // Marks are keyed by template id, so they travel with their rows.
    if (!moveWithin(list, from, to))
        return;
    // Read after the move, so the ids are in the new order. A template without an id goes in as 0
    // and still holds its place.
    QList<qint64> ids;
    for (const auto &t : list.items())
        ids.append(t->id.value_or(0));
    startDetached(m_templates->reorderTemplates(ids));
}

// A negative row, or one without a template, opens an empty sheet with no editing id, which makes
// saveSheet() add a template instead of updating one. Subtasks are shown one per line.
void TemplateViewModel::prepareSheet(int row) {
    std::shared_ptr<TodoTemplate> tmpl = row >= 0 && store() ? m_templates->templates().at(row) : nullptr;
    m_editingId = tmpl ? tmpl->id : std::nullopt;
    m_name = tmpl ? tmpl->name.value_or(QString()) : QString();
    m_content = tmpl ? tmpl->content.value_or(QString()) : QString();
    m_subtasks = tmpl ? tmpl->subtasks.join(QLatin1Char('\n')) : QString();
    // The template's colour read and written back; absent or unreadable gives grey.
    const Argb argb = colorFromString(tmpl && tmpl->color ? &*tmpl->color : nullptr);
    m_colorText = colorToString(argb);
    const auto it = std::find(kTemplatePalette.begin(), kTemplatePalette.end(), argb);
    // A colour outside the palette selects no swatch (-1), but m_colorText still holds it, so
    // saving without a new choice keeps it.
    m_colorIndex = it == kTemplatePalette.end() ? -1 : int(it - kTemplatePalette.begin());
    emit sheetTextsChanged();
    emit sheetChanged();
}

void TemplateViewModel::selectSheetColor(int index) {
    if (index < 0 || index >= int(kTemplatePalette.size()))
        return;
    m_colorIndex = index;
    m_colorText = colorToString(kTemplatePalette.at(index));
    emit sheetChanged();
}

// The text is empty until a sheet is prepared or a colour picked; grey stands in until then.
QString TemplateViewModel::sheetColorText() const { return m_colorText.isEmpty() ? colorToString(kColorGrey) : m_colorText; }

// Lines with only blanks are dropped and the others keep their spacing: "wash", an empty line and
// " dry" give the two subtasks "wash" and " dry".
TodoTemplate TemplateViewModel::sheetTemplate() const {
    TodoTemplate t;
    t.id = m_editingId;
    t.name = m_name;
    t.content = m_content;
    for (const QString &line : m_subtasks.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            t.subtasks.append(line);
    t.color = sheetColorText();
    return t;
}

void TemplateViewModel::saveSheet() {
    if (!store())
        return;
    startDetached(sendSheet(m_editingId, sheetTemplate()));
}

// The id and template are taken by value, so opening the sheet for another template during the
// wait does not alter what is being stored.
QCoro::Task<> TemplateViewModel::sendSheet(std::optional<qint64> id, TodoTemplate tmpl) {
    const ScreenGuard self(this);
    QPointer<TodoTemplateController> templates = m_templates;
    bool stored = false;
    if (id)
        stored = co_await templates->updateTemplate(*id, std::move(tmpl));
    else
        stored = co_await templates->addTemplate(std::move(tmpl));
    // Only a refusal is signalled, and only while the screen still exists to show it.
    if (!stored && self)
        emit self->sheetRefused();
}

// Here and in the next two setters, an unchanged text emits nothing, which keeps a field bound in
// both directions from signalling in a circle.
void TemplateViewModel::setNameText(const QString &t) {
    if (m_name != t) {
        m_name = t;
        emit sheetTextsChanged();
    }
}
void TemplateViewModel::setContentText(const QString &t) {
    if (m_content != t) {
        m_content = t;
        emit sheetTextsChanged();
    }
}
void TemplateViewModel::setSubtasksText(const QString &t) {
    if (m_subtasks != t) {
        m_subtasks = t;
        emit sheetTextsChanged();
    }
}

QVariantList TemplateViewModel::palette() { return colorValues(kTemplatePalette); }

} // namespace quillmere
