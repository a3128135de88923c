/*
 * Holds the account's tasks, tips, points and focused task, and moves them between the server, the
 * local cache and the screen. A fetched or cached bundle goes through prepareBundle, which lays
 * the waiting offline changes over it, and then through _updateUIWithData, which hands each part
 * to the store that owns it. Edits go the other way: they are queued when changes already wait or
 * the server is unreachable, and otherwise sent. After a request, a SessionTicket keeps an old
 * account's answer off the screen. The focus is shown before the server confirms it, so counters
 * of choices made and ended decide whether a bundle's focus may replace it.
 */
#include "todo_controller.h"

#include "auth_controller.h"
#include "models/json_read.h"
#include "protocol/task_server_client.h"
#include "reward_controller.h"
#include "settings/app_settings.h"
#include "settings/owned_text.h"
#include "settings/preferences_store.h"
#include "support/app_error.h"
#include "support/clock.h"
#include "support/colors.h"
#include "support/console.h"
#include "feedback_sink.h"
#include "support/frame_scheduler.h"
#include "support/notice_center.h"
#include "support/random_source.h"
#include "todo_template_controller.h"
#include "sync/outbox.h"
#include "sync/sync_status.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>

namespace quillmere {

namespace {

QList<TodoListModel::Role> todoRoles() {
    return {
        {"todoId", [](const Todo &t) { return optionalVariant(t.id); }},
        {"name", [](const Todo &t) { return optionalVariant(t.name); }},
        {"content", [](const Todo &t) { return optionalVariant(t.content); }},
        {"level", [](const Todo &t) { return optionalVariant(t.level); }},
        {"status", [](const Todo &t) { return optionalVariant(t.status); }},
        {"taskIndex", [](const Todo &t) { return optionalVariant(t.index); }},
        {"colorText", [](const Todo &t) { return optionalVariant(t.color); }},
        {"argb", [](const Todo &t) { return QVariant::fromValue(colorFromString(t.color ? &*t.color : nullptr)); }},
        {"isCompleted", [](const Todo &t) { return t.isCompleted(); }},
        {"completeTime",
         [](const Todo &t) { return t.completeTime ? QVariant(t.completeTime->toQDateTime()) : QVariant(); }},
        {"createTime", [](const Todo &t) { return t.createTime ? QVariant(t.createTime->toQDateTime()) : QVariant(); }},
        {"subtaskCount", [](const Todo &t) { return t.subtasks ? int(t.subtasks->size()) : 0; }},
        {"subtasks", [](const Todo &t) { return subtasksToVariant(t.subtasks); }},
    };
}

QList<TipListModel::Role> tipRoles() {
    return {
        {"content", [](const Tip &t) { return optionalVariant(t.content); }},
        {"confirmation", [](const Tip &t) { return optionalVariant(t.confirmation); }},
    };
}

// The records stay where the reader built them: one block owns the list, and each pointer
// shares that block and points at its record, so no record is allocated or moved again. The
// block (every record of that list) goes with the last pointer into it.
template <typename T>
QList<std::shared_ptr<T>> shared(QList<T> &&items) {
    // The list must not grow or shrink once the pointers exist, because they point straight into
    // its storage. With three records, three pointers share one count, and keeping just one of
    // them keeps all three records in memory.
    const auto block = std::make_shared<QList<T>>(std::move(items));
    QList<std::shared_ptr<T>> out;
    out.reserve(block->size());
    T *const first = block->data();
    for (qsizetype i = 0; i < block->size(); ++i)
        out.append(std::shared_ptr<T>(block, first + i));
    return out;
}

// A long list of tasks that nobody else holds is freed on a pool thread, not between two
// frames of the interface. Only reference counts are shared with the GUI thread, and a task
// still held there is freed there, with its last holder.
void releaseElsewhere(QList<TodoPtr> &&tasks) {
    constexpr qsizetype kLong = 1000;
    // A short list is left with the caller and freed there when its variable ends: 999 tasks stay
    // on this thread, 1000 go to the pool.
    if (tasks.size() < kLong)
        return;
    QThreadPool::globalInstance()->start([tasks = std::move(tasks)]() mutable { tasks.clear(); });
}

} // namespace

// The focus record depends on two things, so two signals rebuild it: another task may become the
// focus, or the focused task may be edited in the list while the focus pointer stays the same.
TodoController::TodoController(Services services, const Stores &peers, QObject *parent)
    : QObject(parent), m_services(services), m_peers(peers), m_todos(new TodoListModel(todoRoles(), this)),
      m_tips(new TipListModel(tipRoles(), this)) {
    connect(m_todos, &RecordListModelBase::changed, this, &TodoController::onTodosChanged);
    connect(m_todos, &RecordListModelBase::changed, this, &TodoController::updateFocusRecord);
    connect(this, &TodoController::focusTodoChanged, this, &TodoController::updateFocusRecord);
}

const Clock &TodoController::clock() const { return *m_services.clock; }

AuthController *TodoController::auth() const { return m_peers.auth; }

// Puts the owner on the first line and the bundle's JSON after it, so that a reader can tell whose
// data it is before parsing any of it. Owner k1 with the body {} is stored as k1, a line break,
// then {}.
QString TodoController::encodeCache(const QString &owner, const QByteArray &bundleJson) {
    return owner + QLatin1Char('\n') + QString::fromUtf8(bundleJson);
}

std::optional<std::pair<QString, QString>> TodoController::decodeCache(const QString &text) {
    std::optional<OwnedText> owned = splitOwnerLine(text);
    if (!owned)
        return std::nullopt;
    return std::pair{std::move(owned->owner), std::move(owned->body)};
}

void TodoController::onTodosChanged() {
    // The change hook: a line after the next frame, nothing else.
    if (m_services.frames)
        m_services.frames->afterNextFrame([] { console(QStringLiteral("send")); });
}

// Changes only what the screen shows and sends nothing. Pointers are compared, not ids, so a new
// object for the same task counts as a change and listeners let go of the old one.
void TodoController::setFocusTodoLocally(TodoPtr todo) {
    if (m_focusTodo == todo)
        return;
    m_focusTodo = std::move(todo);
    emit focusTodoChanged();
}

void TodoController::setIsGenerating(bool value) {
    if (m_isGenerating == value)
        return;
    m_isGenerating = value;
    emit isGeneratingChanged();
}

// Also the receiver of RewardController's balanceReturned signal, as connected in Stores::create.
// The value is a whole balance, not a difference to add.
void TodoController::setPoints(qint64 value) {
    if (m_points == value)
        return;
    m_points = value;
    emit pointsChanged();
}

void TodoController::setShowTip(bool value) {
    // Notifies even when unchanged: every apply of a bundle shows the tip card again.
    m_showTip = value;
    emit showTipChanged();
}

const std::optional<User> &TodoController::currentUser() const {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::optional<User> none;
    const AuthController *session = auth();
    return session ? session->currentUser() : none;
}

// Runs after every list change, but compares the records by value, so a change to some other task
// emits nothing. Without a focus the record holds a null pointer value rather than an invalid
// QVariant.
void TodoController::updateFocusRecord() {
    QVariant record = m_focusTodo ? QVariant(todoToVariant(*m_focusTodo)) : QVariant::fromValue(nullptr);
    if (record == m_focusRecord)
        return;
    m_focusRecord = std::move(record);
    emit focusTodoRecordChanged();
}

QCoro::Task<std::optional<MyDataResponse>> TodoController::getMyData() { return getMyData(nullptr); }

// The refusal is written only on failure, so the caller must set it beforehand. The day asked for
// is the local date by the injected clock.
QCoro::Task<std::optional<MyDataResponse>> TodoController::getMyData(int *refusal) {
    try {
        const QDate today = DateTime::nowLocal(*m_services.clock).date();
        co_return co_await m_services.server->getMyData(today);
    } catch (const AppError &error) {
        console(QStringLiteral("Error fetching data: ") + error.toString());
        if (refusal)
            *refusal = error.status();
    }
    co_return std::nullopt;
}

// Loads the account's bundle from the server, caches it and shows it. Errors end here as a log
// line or a notice, so the caller learns of no failure through the task itself.
QCoro::Task<> TodoController::fetchAllTodos() {
    QElapsedTimer elapsed;
    elapsed.start();
    const SessionTicket ticket(auth());
    // Choices whose request had not ended when this fetch was sent may be missing from its answer.
    const quint64 endedAtSend = m_focusChoicesEnded;
    // Known before the request: its own failure marks the server out of reach.
    const bool wasOffline = m_services.sync && m_services.sync->offline();
    try {
        int refusal = 0;
        std::optional<MyDataResponse> bundle = co_await getMyData(&refusal);
        if (!ticket.current()) {
            // Another account, or nobody, is shown now.
        } else if (!bundle) {
            // Out of reach while the outbox keeps the work: the home screen's offline mark says
            // so already. Only a server that answered before, with nothing waiting, is news.
            const Outbox *outbox = Outbox::of(m_peers);
            // Status 0 stands for a failure without an answer from the server and counts as
            // unreachable here, together with the statuses that the client names as such.
            const bool unreachable = refusal == 0 || TaskServerClient::isUnreachableStatus(refusal);
            if (outbox && unreachable && (wasOffline || outbox->hasChanges()))
                console(QStringLiteral("Fetch failed while offline; the outbox keeps the changes"));
            else
                showNetworkFailure(refusal);
        } else {
            // Saved before prepareBundle, so the cache holds the server's answer without the
            // waiting changes; fetchLocal lays them over it when it reads the cache. The save
            // contains no co_await, so the session can't change between the ticket check above and
            // the update below. If it ever really waits, the ticket must be checked again.
            co_await _saveToLocalStorage(*bundle);
            prepareBundle(*bundle);
            _updateUIWithData(std::move(*bundle));
            // Say two choices had ended when the fetch was sent and a third was still under way or
            // made later: 3 > 2, so the user's choice is put back. If nothing was open, 2 > 2 is
            // false and the server's focus stands.
            if (m_focusChoices > endedAtSend)
                keepChosenFocus(); // the server may have answered before it stored the choice
        }
    } catch (const AppError &error) {
        console(QStringLiteral("Error fetching todos: ") + error.toString());
    } catch (const std::exception &error) {
        console(QStringLiteral("Error fetching todos: ") + QString::fromUtf8(error.what()));
    }
    console(QStringLiteral("fetchAllTodos took ") + QString::number(elapsed.nsecsElapsed() / 1'000'000) +
            QStringLiteral("ms"));
}

// A failed save is only logged, because the fetched bundle can be shown without it.
QCoro::Task<> TodoController::_saveToLocalStorage(MyDataResponse bundle) {
    PreferencesStore *cache = m_services.cache;
    if (!cache) {
        console(QStringLiteral("Error saving to local storage: Exception: no local storage"));
        co_return;
    }
    // The cache belongs to the session that fetched it and is shown to nobody else.
    const AuthController *session = auth();
    cache->setString(kCacheKey, encodeCache(session ? session->sessionKey() : QString(), bundle.toJson()));
    if (!cache->flush()) {
        console(QStringLiteral("Error saving to local storage: Exception: the cache could not be written"));
        co_return;
    }
    console(QStringLiteral("Saved data to local storage"));
}

// Gives the cached bundle only to the session whose key stands on its first line. An empty session
// key never matches, even if the cache was written with an empty owner. A body that can't be
// parsed gives no bundle but stays stored.
QCoro::Task<std::optional<MyDataResponse>> TodoController::_loadFromLocalStorage() {
    if (!m_services.cache)
        co_return std::nullopt;
    const std::optional<QString> text = m_services.cache->getString(kCacheKey);
    if (!text || text->isEmpty())
        co_return std::nullopt;
    const auto cached = decodeCache(*text);
    const AuthController *session = auth();
    const QString owner = session ? session->sessionKey() : QString();
    if (!cached || owner.isEmpty() || cached->first != owner) {
        // Another account's, an ended session's, or from before caches had owners: never shown.
        console(QStringLiteral("Ignored a local cache that belongs to another session"));
        m_services.cache->remove(kCacheKey);
        m_services.cache->flush();
        co_return std::nullopt;
    }
    try {
        co_return MyDataResponse::fromJsonText(cached->second.toUtf8(), *m_services.clock);
    } catch (const AppError &error) {
        console(QStringLiteral("Error loading from local storage: ") + error.toString());
    }
    co_return std::nullopt;
}

// Shows the last saved bundle through the same two steps as a fetched one. Without a usable cache
// the screen is left as it is.
QCoro::Task<> TodoController::fetchLocal() {
    std::optional<MyDataResponse> bundle = co_await _loadFromLocalStorage();
    if (!bundle)
        co_return;
    console(QStringLiteral("fetch local success"));
    prepareBundle(*bundle);
    _updateUIWithData(std::move(*bundle));
    if (m_focusChosenThisSession)
        keepChosenFocus(); // the cache is older than any choice made since the login
    console(QStringLiteral("Loaded initial data from local storage"));
}

// The outbox is bound by the user's name, so a bundle without a user is passed on unchanged.
// Binding comes first and Outbox::of is asked after it, since only a usable outbox may lay its
// changes over the bundle.
void TodoController::prepareBundle(MyDataResponse &bundle) {
    Outbox *outbox = m_peers.outbox;
    if (!outbox || !bundle.user)
        return;
    outbox->bindAccount(bundle.user->name);
    if (Outbox::of(m_peers))
        outbox->applyTo(bundle);
}

// Called when the outbox learns the server's id for something made offline. The signal also
// reaches the template store, so an id without a row here is normal and ignored.
void TodoController::adoptServerId(qint64 local, qint64 server) {
    const qsizetype row = m_todos->indexOfId(std::optional<qint64>(local));
    if (row < 0)
        return;
    // In place: a screen holding the task (an open sheet, the focus session) names it by the
    // server's id from now on too.
    m_todos->at(row)->id = server;
    m_todos->replaceAt(row, m_todos->at(row));
    // The focus pointer hasn't changed, so focusTodoChanged won't fire; the record is rebuilt
    // directly to carry the new id.
    if (m_focusTodo == m_todos->at(row))
        updateFocusRecord();
    // The remembered choice must follow as well, or keepChosenFocus would search the next bundle
    // for the local id and drop the focus.
    if (m_chosenFocusId == local)
        m_chosenFocusId = server;
}

// The focus is compared with the row before the row is replaced; afterwards the old object would
// no longer be in the list to compare with. A task that has left the list meanwhile is not added
// again.
void TodoController::replaceRow(const TodoPtr &todo, bool isRefresh) {
    const qsizetype row = m_todos->indexOfId(todo->id);
    if (row < 0)
        return;
    // The focus stays on the task when its object is replaced.
    if (m_todos->at(row) == m_focusTodo)
        setFocusTodoLocally(todo);
    m_todos->replaceAt(row, todo);
    if (isRefresh)
        m_todos->refresh();
}

// Replaces the whole account on screen in one go, without waiting anywhere, so no other event sees
// half of it. The tasks must be in place first, because the focus is looked up among them by id.
void TodoController::_updateUIWithData(MyDataResponse bundle) {
    QList<TodoPtr> previous = m_todos->replaceAll(shared(std::move(bundle.items)));
    // The user belongs to the session.
    if (auto *session = auth())
        session->setCurrentUser(bundle.user);
    setPoints(bundle.user ? bundle.user->points : 0);
    if (TodoTemplateController *templates = m_peers.templates)
        templates->templates().replaceAll(shared(std::move(bundle.todoTemplates)));
    if (RewardController *rewards = m_peers.rewards) {
        rewards->rewardItems().replaceAll(shared(std::move(bundle.rewardItems)));
        // No pool in the bundle means the account has none.
        rewards->setRewardPool(bundle.rewardPools.isEmpty() ? std::nullopt
                                                             : std::optional<RewardPool>(bundle.rewardPools.first()));
    }
    if (bundle.user) {
        const qint64 focusId = bundle.user->focusItemId;
        const qsizetype row = m_todos->indexOfId(focusId);
        const TodoPtr candidate = m_todos->at(row);
        // A completed task can't be the focus, even if the server still names it.
        setFocusTodoLocally(candidate && !candidate->isCompleted() ? candidate : nullptr);
    } else {
        // The focused task belonged to a list that is gone.
        setFocusTodoLocally(nullptr);
    }
    // The tips are moved out of the user only now, after the session has been given that user with
    // its tips.
    m_tips->replaceAll(bundle.user ? shared(std::move(bundle.user->tips)) : QList<std::shared_ptr<Tip>>{});
    setShowTip(true);
    // Comes last because the old focus may have pointed into the old list's block. Only after the
    // focus has moved on can the pool thread hold the last pointers and free the records there.
    releaseElsewhere(std::move(previous));
}

// Groups completed tasks by local day, newest day first, and keeps the given order within a day.
// Tasks a, b and c completed on the 10th, 12th and 10th give the 12th with b, then the 10th with a
// and c. Tasks without a completion time are left out.
QList<TodoController::DayGroup> TodoController::groupTodosByDate(const QList<TodoPtr> &todos) {
    QList<DayGroup> groups;
    for (const TodoPtr &todo : todos) {
        if (!todo->completeTime)
            continue;
        // The local day can differ from the UTC one: 20:00 UTC on the 9th is 04:00 on the 10th at
        // UTC+8. The converted time is written back into the shared task, so other holders see it
        // too.
        if (todo->completeTime->isUtc())
            todo->completeTime = todo->completeTime->toLocal();
        const QDate day = todo->completeTime->date();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const DayGroup &g) { return g.first == day; });
        if (it == groups.end())
            groups.append({day, {todo}});
        else
            it->second.append(todo);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const DayGroup &a, const DayGroup &b) { return a.first > b.first; });
    return groups;
}

// True means that the request was stored or queued, even if the resulting list is empty.
QCoro::Task<bool> TodoController::createTodo(QList<Todo> todos) {
    const std::optional<QList<TodoPtr>> created = co_await createTodos(std::move(todos));
    co_return created.has_value();
}

// Returns the new tasks as the list holds them, or nothing if the request failed or the session
// changed. The refusal is written only when a request failed and could not be queued, so the
// caller must set it beforehand.
QCoro::Task<std::optional<QList<TodoPtr>>> TodoController::createTodos(QList<Todo> todos, int *refusal) {
    const SessionTicket ticket(auth());
    std::optional<QList<TodoPtr>> added;
    Outbox *outbox = Outbox::of(m_peers);
    QStringList names;
    for (const Todo &t : todos)
        names << t.name.value_or(QString());
    std::optional<QueuedChange> change;
    if (outbox)
        change = outbox->make(QueuedChange::Kind::CreateTodos, QStringLiteral("添加任务：") + names.join(QStringLiteral("、")));
    // Made offline: local ids until the server gives its own, kept on disk before they show.
    auto queue = [&]() -> bool {
        Outbox *current = Outbox::of(m_peers);
        if (!change || current != outbox)
            return false;
        QList<Todo> local = todos;
        for (Todo &t : local)
            t.id = outbox->newLocalId();
        // The queued copy and the rows carry the same local ids. That is how adoptServerId finds
        // the row again once the server has given its own id.
        change->todos = local;
        if (!outbox->enqueue(*change))
            return false;
        added = shared(std::move(local));
        m_todos->append(*added);
        return true;
    };
    // New tasks join earlier waiting changes to keep the order in which they were made. If
    // queueing fails here, the direct request below is still tried.
    if (outbox && outbox->hasChanges() && queue())
        co_return added;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        QList<Todo> created = co_await m_services.server->withKey(
            sentKey, [&] { return m_services.server->createTodo(todos); });
        // After a change of account the tasks exist on the server but belong to someone else's
        // list, so they are not added here.
        if (ticket.current()) {
            added = shared(std::move(created));
            m_todos->append(*added);
        }
    } catch (const AppError &error) {
        console(QStringLiteral("Error creating todo: ") + error.toString());
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return added;
        if (refusal)
            *refusal = error.status();
    }
    co_return added;
}

// The row is replaced only once the change is stored or queued, so after a failure the list still
// shows the old task and there is nothing to undo.
QCoro::Task<bool> TodoController::updateTodo(TodoPtr todo, bool isRefresh) {
    const SessionTicket ticket(auth());
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        // Named as the list showed it before the edit.
        const TodoPtr shown = m_todos->findById(todo->id);
        change = outbox->make(QueuedChange::Kind::UpdateTodo,
                              QStringLiteral("编辑任务：") + (shown ? shown : todo)->name.value_or(QString()));
        change->todos = {*todo};
    }
    auto queue = [&]() -> bool {
        if (!change || Outbox::of(m_peers) != outbox || !outbox->enqueue(*change))
            return false;
        replaceRow(todo, isRefresh);
        return true;
    };
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        co_await m_services.server->withKey(sentKey,
                                            [&] { return m_services.server->updateTodo(*todo); });
        if (!ticket.current())
            co_return false;
        replaceRow(todo, isRefresh);
        co_return true;
    } catch (const AppError &error) {
        console(QStringLiteral("Error updating todo: ") + error.toString());
        // A queued edit counts as saved and shows no notice. Other failures reach the notice
        // below, unless the account has changed.
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return true;
        if (ticket.current())
            showNetworkFailure(error.status());
    }
    co_return false;
}

QCoro::Task<bool> TodoController::deleteTodo(qint64 id) {
    const SessionTicket ticket(auth());
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        // The name is looked up while the row still exists, for the text shown with the waiting
        // change.
        const TodoPtr task = m_todos->findById(id);
        change = outbox->make(QueuedChange::Kind::DeleteTodo,
                              QStringLiteral("删除任务：") + (task ? task->name.value_or(QString()) : QString()));
        change->id = id;
    }
    // Shared by the queued and the sent delete, so both also clear a focus that would otherwise
    // point to a deleted task.
    auto removeRow = [this, id] {
        m_todos->removeWhere([id](const Todo &t) { return t.id == id; });
        if (m_focusTodo && m_focusTodo->id == id)
            setFocusTodoLocally(nullptr);
    };
    auto queue = [&]() -> bool {
        if (!change || Outbox::of(m_peers) != outbox || !outbox->enqueue(*change))
            return false;
        removeRow();
        return true;
    };
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        co_await m_services.server->withKey(sentKey,
                                            [&] { return m_services.server->deleteTodo(id); });
        if (!ticket.current())
            co_return false;
        removeRow();
        co_return true;
    } catch (const AppError &error) {
        console(QStringLiteral("Error deleting todo: ") + error.toString());
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return true;
        if (ticket.current())
            showNetworkFailure(error.status());
    }
    co_return false;
}

// First step of a delete that can be taken back; nothing is sent yet. If the task was the focus,
// its id is remembered so that showHiddenTodo can restore it.
bool TodoController::hideTodo(qint64 id) {
    const bool inFocus = m_focusTodo && m_focusTodo->id == id;
    if (!m_todos->hideById(std::optional<qint64>(id)))
        return false;
    if (inFocus) {
        m_hiddenFocusId = id;
        setFocusTodoLocally(nullptr);
    }
    return true;
}

// Unhides the row first, because the focus is then looked up among the visible tasks. If task 7
// was the hidden focus and the user has since chosen 9, showing 7 again leaves 9 in focus and only
// clears the memory of 7.
bool TodoController::showHiddenTodo(qint64 id) {
    const std::optional<qint64> key(id);
    if (!m_todos->unhide(key))
        return false;
    // The server never lost the focus; the screen shows it again.
    if (m_hiddenFocusId == id && !m_focusTodo)
        setFocusTodoLocally(m_todos->findById(key));
    if (m_hiddenFocusId == id)
        m_hiddenFocusId = -1;
    return true;
}

// Second step after hideTodo. It ends in one of three ways: the server deleted the task and the
// hidden row is forgotten, the delete waits in the outbox and the row is forgotten too, or it
// failed and the row comes back.
QCoro::Task<bool> TodoController::deleteHiddenTodo(qint64 id) {
    const std::optional<qint64> key(id);
    if (!m_todos->isHidden(key))
        co_return false;
    const SessionTicket ticket(auth());
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        const TodoPtr task = m_todos->hiddenById(key);
        change = outbox->make(QueuedChange::Kind::DeleteTodo,
                              QStringLiteral("删除任务：") + (task ? task->name.value_or(QString()) : QString()));
        change->id = id;
    }
    auto forgetRow = [this, key, id] {
        m_todos->forget(key);
        if (m_hiddenFocusId == id)
            m_hiddenFocusId = -1;
    };
    // Deleted while the server is away: it stays gone on screen and is deleted when it is back.
    auto queue = [&]() -> bool {
        if (!change || Outbox::of(m_peers) != outbox || !outbox->enqueue(*change))
            return false;
        forgetRow();
        return true;
    };
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        co_await m_services.server->withKey(sentKey,
                                            [&] { return m_services.server->deleteTodo(id); });
        if (!ticket.current())
            co_return false;
        forgetRow();
        co_return true;
    } catch (const AppError &error) {
        console(QStringLiteral("Error deleting todo: ") + error.toString());
        // The user may have taken the delete back during the request. A task that is visible again
        // must not be queued for deletion.
        if (ticket.current() && m_todos->isHidden(key) && Outbox::isUnreachable(error) && queue())
            co_return true;
        if (ticket.current()) {
            showHiddenTodo(id); // the server still has it
            showNetworkFailure(error.status());
        }
    }
    co_return false;
}

// Puts the user's own choice back after a bundle has replaced the list. It searches by id because
// the bundle brought new task objects; a chosen task that is gone or completed leaves no focus.
void TodoController::keepChosenFocus() {
    const TodoPtr chosen = m_todos->findById(m_chosenFocusId);
    setFocusTodoLocally(chosen && !chosen->isCompleted() ? chosen : nullptr);
}

QCoro::Task<bool> TodoController::setFocusTodo(qint64 id) {
    // Each choice gets the next number. fetchAllTodos compares this count with the ended ones to
    // see whether its answer may be older than the choice.
    const quint64 choice = ++m_focusChoices;
    m_chosenFocusId = id;
    m_focusChosenThisSession = true;
    // The store may be gone by the time the request ends (a closed account, a test's end).
    const auto ended = qScopeGuard([self = QPointer<TodoController>(this), choice] {
        // Requests may end out of order. If choice 4 ends before choice 3, the maximum keeps the
        // count at 4 instead of setting it back to 3. The guard runs on every way out, including a
        // queued or failed choice.
        if (self)
            self->m_focusChoicesEnded = std::max(self->m_focusChoicesEnded, choice);
    });
    // The focus shows at once, before the server has answered.
    setFocusTodoLocally(m_todos->findById(id));
    const SessionTicket ticket(auth());
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        change = outbox->make(QueuedChange::Kind::SetFocus,
                              QStringLiteral("设为专注：") + (m_focusTodo ? m_focusTodo->name.value_or(QString()) : QString()));
        change->id = id;
    }
    auto queue = [&]() -> bool {
        return change && Outbox::of(m_peers) == outbox && outbox->enqueue(*change);
    };
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        co_await m_services.server->withKey(sentKey,
                                            [&] { return m_services.server->setFocusTodo(id); });
        if (!ticket.current())
            co_return false;
        // A start time that is already there is kept; only a task without one gets it, and only
        // after the server took the focus.
        if (m_focusTodo && !m_focusTodo->startTime)
            m_focusTodo->startTime = DateTime::nowLocal(*m_services.clock).addSecs(-28'800);
        co_return true;
    } catch (const AppError &error) {
        console(QStringLiteral("Error setting focus todo: ") + error.toString());
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return true;
    }
    co_return false;
}

// Stores or queues the new positions by task id. The list itself is not reordered here, so a false
// result also leaves the rows as they are.
QCoro::Task<bool> TodoController::updateIndex(QMap<qint64, qint64> indices) {
    const SessionTicket ticket(auth());
    Outbox *outbox = Outbox::of(m_peers);
    std::optional<QueuedChange> change;
    if (outbox) {
        change = outbox->make(QueuedChange::Kind::UpdateIndex, QStringLiteral("调整任务顺序"));
        change->indices = indices;
    }
    auto queue = [&]() -> bool {
        return change && Outbox::of(m_peers) == outbox && outbox->enqueue(*change);
    };
    if (outbox && outbox->hasChanges() && queue())
        co_return true;
    try {
        // Not inside the awaited expression: g++ 12 destroys a ?: temporary there twice.
        const QString sentKey = change ? change->key : QString();
        co_await m_services.server->withKey(sentKey,
                                            [&] { return m_services.server->updateIndex(indices); });
        // The server has stored the order either way; false after a change of account keeps the
        // caller from acting on a list that is no longer shown.
        co_return ticket.current();
    } catch (const AppError &error) {
        console(QStringLiteral("Error updating indices: ") + error.toString());
        if (ticket.current() && Outbox::isUnreachable(error) && queue())
            co_return true;
        if (ticket.current())
            showNetworkFailure(error.status());
    }
    co_return false;
}

// Unlike the other requests here, this one catches nothing, so the caller must handle an AppError.
// The tasks are not added to the store's list.
QCoro::Task<QList<Todo>> TodoController::getCompletedTodos() {
    co_return co_await m_services.server->getCompletedTodos();
}

void TodoController::refreshDependents() {
    // Raised before the signal, so that a listener reading the revision already sees the new
    // value.
    ++m_dependentsRevision;
    emit dependentsChanged();
}

// Draws a random award, books it and plays the praise. Note that the maximum comes before the
// minimum in the parameters. The context is a QPointer because the screen that asked may be
// destroyed while the server is awaited.
QCoro::Task<> TodoController::smallReward(QPointer<QObject> context, bool isShowPointAnimation, qint64 max,
                                          qint64 min, int tick) {
    RandomSource &random = *m_services.random;
    const qint64 award = random.nextInt(min, max);
    std::optional<qint64> balance;
    const SessionTicket ticket(auth());
    if (RewardController *rewards = m_peers.rewards)
        balance = co_await rewards->addPoints(award);
    // The award went to the account that asked for it, so another account sees neither its balance
    // nor its praise.
    if (!ticket.current())
        co_return;
    // Read after the wait, so the animation starts from the points shown now. With 120 shown and
    // an award of 5 it counts from 120 to 125.
    const qint64 previous = m_points;
    if (balance)
        setPoints(*balance);
    FeedbackSink *feedback = m_services.feedback;
    if (!feedback)
        co_return;
    // Only points the server stored are counted up; the praise itself stays.
    if (isShowPointAnimation && balance)
        feedback->showPointAnimation(previous, previous + award);
    // No balance means that the award was neither stored nor queued. The user is told so, but the
    // sound and the confetti still follow.
    if (!balance && m_services.notices)
        m_services.notices->show(kNetworkTitle, kPointsNotSavedText);
    feedback->playSound();
    const bool confetti = m_services.settings ? m_services.settings->confettiEnabled() : true;
    // Confetti needs the asking screen to be alive still, while the sound doesn't depend on it.
    if (confetti && !context.isNull())
        feedback->launchConfetti(tick);
}

void TodoController::showNetworkFailure(int status) {
    if (m_services.notices)
        m_services.notices->show(kNetworkTitle, refusalText(status));
}

// Gives the refusals a user can act on or wait out their own text. Everything else, including
// status 0 for no answer, gets the general network text.
QString TodoController::refusalText(int status) {
    switch (status) {
    case 413:
        return QStringLiteral("账户内容已达上限，未能保存");
    case 422:
        return QStringLiteral("内容过长或条目过多，未能保存");
    case 429:
        return QStringLiteral("操作过于频繁，请稍后再试");
    case 503:
        return QStringLiteral("服务器繁忙，请稍后再试");
    default:
        return kNetworkText;
    }
}

// Empties this store when the account leaves the screen. The waiting changes are only unbound, not
// removed, while the cached bundle is deleted.
void TodoController::clearAccount() {
    m_focusChosenThisSession = false;
    // Counts the old account's open choices as ended. With four made and three ended, the next
    // account's fetch would otherwise find 4 > 3 and put the old choice in place of that account's
    // own focus.
    m_focusChoicesEnded = m_focusChoices;
    m_todos->clear();
    // Otherwise a task hidden under the old account could still claim the focus by its id.
    m_hiddenFocusId = -1;
    setFocusTodoLocally(nullptr);
    setPoints(0);
    m_tips->replaceAll({});
    // The account's waiting changes stay on disk for its next login.
    if (m_peers.outbox)
        m_peers.outbox->unbind();
    if (m_services.cache) {
        m_services.cache->remove(kCacheKey);
        m_services.cache->flush();
    }
}

} // namespace quillmere
