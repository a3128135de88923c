#pragma once

#include "models/todo_template.h"
#include "record_list_model.h"
#include "stores.h"
#include "sync/queued_change.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace quillmere {

class AuthController;
using TemplateListModel = RecordListModel<TodoTemplate>;

// The store of task templates, ordered by index. Changes go to the server and the list is then
// loaded again; nothing is reported to the user.
class TodoTemplateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillmere::RecordListModelBase *templates READ templatesModel CONSTANT)

public:
    TodoTemplateController(Services services, const Stores &peers, QObject *parent = nullptr);

    TemplateListModel &templates() { return *m_templates; }
    RecordListModelBase *templatesModel() const { return m_templates; }

    QCoro::Task<> loadTemplates();
    // True when the server stored the change; a refusal or failure shows the network notice.
    QCoro::Task<bool> addTemplate(TodoTemplate tmpl);
    QCoro::Task<bool> updateTemplate(qint64 id, TodoTemplate tmpl);
    QCoro::Task<bool> deleteTemplate(qint64 id);
    // A delete that can still be taken back, as the task store's hideTodo: hidden at once,
    // shown again in its row, or deleted on the server (a failure shows it again).
    bool hideTemplate(qint64 id);
    bool showHiddenTemplate(qint64 id);
    // `id` as it was when hidden: a template made offline may have had its server id since.
    QCoro::Task<bool> deleteHiddenTemplate(qint64 id);
    QCoro::Task<> reorderTemplates(QList<qint64> ids);
    // A template made offline got its server id.
    void adoptServerId(qint64 local, qint64 server);

private:
    // A change while an outbox takes the account's changes: tried with its key (queued at once
    // behind waiting changes), kept and shown by `show` when the server is out of reach; a stored
    // change reloads the list, a refusal shows its notice when `tellRefusal`.
    QCoro::Task<bool> reorderOrQueue(QList<qint64> ids);
    QCoro::Task<bool> sendOrQueue(QueuedChange change, std::function<QCoro::Task<bool>()> send,
                                  std::function<void()> show, QString errorPrefix, bool tellRefusal);
    // Awaits a change request; reloads the list when the server stored it, else tells the user.
    QCoro::Task<bool> storeAndReload(QCoro::Task<bool> request, QString errorPrefix);
    // addTemplate while an outbox takes the account's changes: kept for the server when it is
    // out of reach (shown at once with a local id).
    QCoro::Task<bool> addTemplateOrQueue(TodoTemplate tmpl);
    void showRefusal(int status);
    // The server's id for a template made offline once known, else `id`.
    qint64 currentId(qint64 id) const;

    Services m_services;
    const Stores &m_peers;
    TemplateListModel *m_templates;
};

} // namespace quillmere
