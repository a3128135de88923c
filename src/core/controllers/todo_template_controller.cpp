/*
 * Keeps the user's task templates in a list model and sends each change to the server. Where the
 * session has an outbox, a change the server cannot be reached for is queued there and shown in
 * the list at once; without one, the request is simply sent. After a stored add, edit or delete
 * the whole list is loaded again, so the rows come from the server rather than from a local guess.
 * Each operation takes a session ticket before it waits, and once that session has ended its
 * result no longer touches the list or raises a notice.
 */
#include "todo_template_controller.h"

#include "auth_controller.h"
#include "protocol/task_server_client.h"
#include "support/app_error.h"
#include "support/colors.h"
#include "support/console.h"
#include "support/notice_center.h"
#include "todo_controller.h"
#include "sync/outbox.h"

#include <algorithm>

namespace quillmere {

// Each entry pairs a role name with the function that reads it from a record. A template without a
// colour reaches colorFromString as null, while colorText passes on the stored text itself.
TodoTemplateController::TodoTemplateController(Services services, const Stores &peers, QObject *parent)
    : QObject(parent), m_services(services), m_peers(peers),
      m_templates(new TemplateListModel(
          {
              {"templateId", [](const TodoTemplate &t) { return optionalVariant(t.id); }},
              {"name", [](const TodoTemplate &t) { return optionalVariant(t.name); }},
              {"content", [](const TodoTemplate &t) { return optionalVariant(t.content); }},
              {"subtasks", [](const TodoTemplate &t) { return QVariant(t.subtasks); }},
              {"colorText", [](const TodoTemplate &t) { return optionalVariant(t.color); }},
              {"argb",
               [](const TodoTemplate &t) { return QVariant::fromValue(colorFromString(t.color ? &*t.color : nullptr)); }},
              {"templateIndex", [](const TodoTemplate &t) { return optionalVariant(t.index); }},
          },
          this)) {}

// Catches AppError itself, so callers that reload after a stored change never see a failed reload
// as a failed change.
QCoro::Task<> TodoTemplateController::loadTemplates() {
    const SessionTicket ticket(m_peers.auth);
    try {
        const std::optional<QList<TodoTemplate>> loaded = co_await m_services.server->loadTemplates();
        // No answer, or one for a session that has ended, leaves the rows as they are. An empty
        // list is a real answer and does clear them.
        if (!loaded || !ticket.current())
            co_return;
        QList<std::shared_ptr<TodoTemplate>> items;
        for (const TodoTemplate &t : *loaded)
            items.append(std::make_shared<TodoTemplate>(t));
        m_templates->replaceAll(items);
        // A template without an index sorts as 0, and equal indexes keep the server's order:
        // indexes 2, none, 0, 1 come out as none, 0, 1, 2.
        std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
            return a->index.value_or(0) < b->index.value_or(0);
        });
        m_templates->replaceAll(items);
    } catch (const AppError &error) {
        console(QStringLiteral("Error loading templates: ") + error.toString());
    }
}

// With an outbox, adding takes its own path instead of sendOrQueue, because a queued new template
// first needs a local id for its row.
QCoro::Task<bool> TodoTemplateController::addTemplate(TodoTemplate tmpl) {
    if (Outbox::of(m_peers))
        return addTemplateOrQueue(std::move(tmpl));
    return storeAndReload(m_services.server->addTemplate(tmpl), QStringLiteral("Error adding template: "));
}

QCoro::Task<bool> TodoTemplateController::updateTemplate(qint64 id, TodoTemplate tmpl) {
    if (Outbox *outbox = Outbox::of(m_peers)) {
        const auto shown = m_templates->findById(std::optional<qint64>(id));
        // The label prefers the name in the list, which is the one before this edit, and falls
        // back on the new name when the template has no visible row.
        QueuedChange change = outbox->make(QueuedChange::Kind::UpdateTemplate,
                                           QStringLiteral("编辑模板：") + (shown ? shown->name : tmpl.name).value_or(QString()));
        change.tmpl = tmpl;
        change.tmpl.id = id;
        return sendOrQueue(std::move(change), [this, id, tmpl] { return m_services.server->updateTemplate(id, tmpl); },
                           [this, id, tmpl] {
                               TodoTemplate edited = tmpl;
                               edited.id = id;
                               // The row is looked up when the change is shown, not when it is
                               // made, since the list can change during the wait. With no visible
                               // row there is nothing to redraw, but the change stays queued.
                               const qsizetype row = m_templates->indexOfId(std::optional<qint64>(id));
                               if (row >= 0)
                                   m_templates->replaceAt(row, std::make_shared<TodoTemplate>(edited));
                           },
                           QStringLiteral("Error updating template: "), true);
    }
    return storeAndReload(m_services.server->updateTemplate(id, tmpl), QStringLiteral("Error updating template: "));
}

QCoro::Task<bool> TodoTemplateController::deleteTemplate(qint64 id) {
    if (Outbox *outbox = Outbox::of(m_peers)) {
        const std::optional<qint64> key(id);
        // The hidden record is tried first: deleteHiddenTemplate comes here while the template is
        // out of the visible list, and the label still needs its name.
        const auto shown = m_templates->isHidden(key) ? m_templates->hiddenById(key) : m_templates->findById(key);
        QueuedChange change = outbox->make(QueuedChange::Kind::DeleteTemplate,
                                           QStringLiteral("删除模板：") +
                                               (shown ? shown->name.value_or(QString()) : QString()));
        change.id = id;
        return sendOrQueue(std::move(change), [this, id] { return m_services.server->deleteTemplate(id); },
                           [this, key] {
                               // A hidden template is dropped from the hidden records; only when
                               // there was none is the visible row removed.
                               if (!m_templates->forget(key))
                                   m_templates->removeWhere([&key](const TodoTemplate &t) { return t.id == key; });
                           },
                           QStringLiteral("Error deleting template: "), true);
    }
    return storeAndReload(m_services.server->deleteTemplate(id), QStringLiteral("Error deleting template: "));
}

// True means stored on the server or accepted by the outbox. `send` makes the request and `show`
// applies the change to the list, the latter only once the change is queued; after a direct send
// the reload does that job.
QCoro::Task<bool> TodoTemplateController::sendOrQueue(QueuedChange change, std::function<QCoro::Task<bool>()> send,
                                                      std::function<void()> show, QString errorPrefix,
                                                      bool tellRefusal) {
    const SessionTicket ticket(m_peers.auth);
    Outbox *outbox = Outbox::of(m_peers);
    auto queue = [&]() -> bool {
        // The outbox is looked up again because this can run after a wait: a change made for one
        // outbox must not land in another.
        if (!outbox || Outbox::of(m_peers) != outbox || !outbox->enqueue(change))
            return false;
        show();
        return true;
    };
    // Behind the changes that wait, never before them.
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    bool stored = false;
    int refusal = 0;
    try {
        // The request goes out under the same key the queued change would carry, so a direct
        // attempt and a later one from the outbox are marked as one change.
        stored = co_await m_services.server->withKey(change.key, send);
        if (stored && ticket.current())
            co_await loadTemplates();
    } catch (const AppError &error) {
        console(errorPrefix + error.toString());
        // Only an unreachable server leads to the queue. A refusal with a status falls through to
        // the notice, since waiting would not alter the answer.
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return true;
        refusal = error.status();
    }
    if (!stored && ticket.current() && tellRefusal)
        showRefusal(refusal);
    co_return stored;
}

// Needs an outbox, which addTemplate has checked; it is used here without a null test.
QCoro::Task<bool> TodoTemplateController::addTemplateOrQueue(TodoTemplate tmpl) {
    const SessionTicket ticket(m_peers.auth);
    Outbox *outbox = Outbox::of(m_peers);
    QueuedChange change = outbox->make(QueuedChange::Kind::AddTemplate, QStringLiteral("添加模板：") + tmpl.name.value_or(QString()));
    auto queue = [&]() -> bool {
        if (Outbox::of(m_peers) != outbox)
            return false;
        change.tmpl = tmpl;
        // The local id is given only when the template is queued. It lets the row be found until
        // adoptServerId swaps in the server's id.
        change.tmpl.id = outbox->newLocalId();
        if (!outbox->enqueue(change))
            return false;
        m_templates->append({std::make_shared<TodoTemplate>(change.tmpl)});
        return true;
    };
    if (outbox->hasChanges() && queue())
        co_return true;
    bool stored = false;
    int refusal = 0;
    try {
        stored = co_await m_services.server->withKey(change.key, [&] { return m_services.server->addTemplate(tmpl); });
        // No row is appended after a direct send: the reload brings the template with the id the
        // server gave it.
        if (stored && ticket.current())
            co_await loadTemplates();
    } catch (const AppError &error) {
        console(QStringLiteral("Error adding template: ") + error.toString());
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return true;
        refusal = error.status();
    }
    if (!stored && ticket.current())
        showRefusal(refusal);
    co_return stored;
}

bool TodoTemplateController::hideTemplate(qint64 id) { return m_templates->hideById(std::optional<qint64>(id)); }

// The id is translated first, as the template may have taken its server id while hidden: hidden as
// 5 and since adopted as 41, it is found under 41.
bool TodoTemplateController::showHiddenTemplate(qint64 id) {
    return m_templates->unhide(std::optional<qint64>(currentId(id)));
}

QCoro::Task<bool> TodoTemplateController::deleteHiddenTemplate(qint64 hiddenId) {
    // The undo offer holds the id the record had when it was hidden.
    const qint64 id = currentId(hiddenId);
    const std::optional<qint64> key(id);
    if (!m_templates->isHidden(key))
        co_return false;
    const SessionTicket ticket(m_peers.auth);
    const bool deleted = co_await deleteTemplate(id);
    // After a change of session the model may hold another account's templates, so neither forget
    // nor unhide may run.
    if (!ticket.current())
        co_return false;
    // When the delete was queued, sendOrQueue has already forgotten the record and this second
    // call finds nothing to drop.
    if (deleted)
        m_templates->forget(key);
    else
        m_templates->unhide(key); // the server still has it; the refusal was shown
    co_return deleted;
}

// The path without an outbox. A request that ends false without an error keeps refusal at 0, which
// is shown as a failed connection.
QCoro::Task<bool> TodoTemplateController::storeAndReload(QCoro::Task<bool> request, QString errorPrefix) {
    // Taken before the first wait, so the session that sent the request is the one checked.
    const SessionTicket ticket(m_peers.auth);
    bool stored = false;
    int refusal = 0;
    try {
        stored = co_await std::move(request);
        if (stored && ticket.current())
            co_await loadTemplates();
    } catch (const AppError &error) {
        console(errorPrefix + error.toString());
        refusal = error.status();
    }
    if (!stored && ticket.current())
        showRefusal(refusal);
    co_return stored;
}

void TodoTemplateController::showRefusal(int status) {
    if (m_services.notices)
        m_services.notices->show(TodoController::kNetworkTitle, TodoController::refusalText(status));
}

// A failed reorder is only written to the console, with or without an outbox; no notice is raised.
QCoro::Task<> TodoTemplateController::reorderTemplates(QList<qint64> ids) {
    if (Outbox::of(m_peers)) {
        // Started outside the await: g++ 12 mishandles argument temporaries inside co_await.
        QCoro::Task<bool> sending = reorderOrQueue(std::move(ids));
        co_await std::move(sending);
        co_return;
    }
    try {
        co_await m_services.server->reorderTemplates(ids);
    } catch (const AppError &error) {
        console(QStringLiteral("Error reordering templates: ") + error.toString());
    }
}

QCoro::Task<bool> TodoTemplateController::reorderOrQueue(QList<qint64> ids) {
    QueuedChange change = Outbox::of(m_peers)->make(QueuedChange::Kind::OrderTemplates, QStringLiteral("调整模板顺序"));
    change.ids = ids;
    // The screen has moved the rows already; their indexes follow, as the server's will.
    return sendOrQueue(std::move(change), [this, ids] { return m_services.server->reorderTemplates(ids); },
                       [this, ids] {
                           // The index is the position in `ids`, and an id without a visible row
                           // still uses up its position: for 7, 9, 3 with 9 absent, 7 gets 0 and 3
                           // gets 2.
                           for (qsizetype i = 0; i < ids.size(); ++i) {
                               const qsizetype row = m_templates->indexOfId(std::optional<qint64>(ids[i]));
                               if (row < 0)
                                   continue;
                               auto moved = std::make_shared<TodoTemplate>(*m_templates->at(row));
                               moved->index = i;
                               m_templates->replaceAt(row, moved);
                           }
                       },
                       QStringLiteral("Error reordering templates: "), false);
}

void TodoTemplateController::adoptServerId(qint64 local, qint64 server) {
    const std::optional<qint64> key(local);
    const qsizetype row = m_templates->indexOfId(key);
    // A hidden one too (its delete's undo offer is open): a fetch must find it hidden, and its
    // delete name the server's record.
    const auto shown = row >= 0 ? m_templates->at(row) : m_templates->hiddenById(key);
    if (!shown)
        return;
    // The id changes on a copy that then replaces the record, in its row or among the hidden ones,
    // where it is still looked up by the old local id.
    auto adopted = std::make_shared<TodoTemplate>(*shown);
    adopted->id = server;
    if (row >= 0)
        m_templates->replaceAt(row, adopted);
    else
        m_templates->replaceHidden(key, adopted);
}

// Maps an id the screen may have kept from before the server's answer to the one now in use;
// without an outbox it is returned unchanged.
qint64 TodoTemplateController::currentId(qint64 id) const {
    const Outbox *outbox = Outbox::of(m_peers);
    return outbox ? outbox->serverIdOf(id) : id;
}

} // namespace quillmere
