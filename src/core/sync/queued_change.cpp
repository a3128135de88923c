#include "queued_change.h"

#include "controllers/todo_controller.h"
#include "models/json_read.h"
#include "protocol/request_bodies.h"
#include "support/app_error.h"
#include "support/json_writer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <array>

namespace quillmere {

using namespace jsonread;

namespace {

using Kind = QueuedChange::Kind;

// The outbox file holds these names, so renaming one makes fromJson throw on changes stored under
// the old name. A kind added to the enum needs a row here as well, or it is written without a name
// that can be read back.
constexpr std::array<std::pair<Kind, const char *>, 14> kKindNames{{
    {Kind::CreateTodos, "createTodos"},
    {Kind::UpdateTodo, "updateTodo"},
    {Kind::DeleteTodo, "deleteTodo"},
    {Kind::SetFocus, "setFocus"},
    {Kind::UpdateIndex, "updateIndex"},
    {Kind::AddPoints, "addPoints"},
    {Kind::SetTips, "setTips"},
    {Kind::SetPool, "setPool"},
    {Kind::SetDescription, "setDescription"},
    {Kind::CreateRewardItem, "createRewardItem"},
    {Kind::AddTemplate, "addTemplate"},
    {Kind::UpdateTemplate, "updateTemplate"},
    {Kind::DeleteTemplate, "deleteTemplate"},
    {Kind::OrderTemplates, "orderTemplates"},
}};

} // namespace

QString QueuedChange::kindName(Kind kind) {
    for (const auto &[k, name] : kKindNames)
        if (k == kind)
            return QString::fromLatin1(name);
    return {};
}

std::optional<QueuedChange::Kind> QueuedChange::kindFromName(const QString &name) {
    for (const auto &[k, n] : kKindNames)
        if (name == QLatin1StringView(n))
            return k;
    return std::nullopt;
}

// Writes the common fields, then only the payload of this kind. The names and the grouping of
// kinds must stay in step with fromJson, which requires each payload field it looks for.
QByteArray QueuedChange::toJson() const {
    JsonWriter w;
    w.beginObject();
    w.key(QLatin1StringView("kind"));
    w.value(kindName(kind));
    w.key(QLatin1StringView("key"));
    w.value(key);
    w.key(QLatin1StringView("label"));
    w.value(label);
    w.key(QLatin1StringView("time"));
    w.value(time.toMSecsSinceEpoch());
    // Stored so that the tally towards Outbox::kServerErrorLimit continues from the written value
    // when the queue is read back.
    w.key(QLatin1StringView("serverErrors"));
    w.value(qint64(serverErrors));
    switch (kind) {
    case Kind::CreateTodos:
    case Kind::UpdateTodo:
        w.key(QLatin1StringView("todos"));
        w.raw(requestbody::records(todos));
        break;
    case Kind::DeleteTodo:
    case Kind::SetFocus:
        w.key(QLatin1StringView("id"));
        w.value(id);
        break;
    case Kind::UpdateIndex:
        w.key(QLatin1StringView("indices"));
        w.raw(requestbody::indices(indices));
        break;
    case Kind::AddPoints:
        w.key(QLatin1StringView("points"));
        w.value(points);
        break;
    case Kind::SetTips:
        w.key(QLatin1StringView("tips"));
        w.raw(requestbody::records(tips));
        break;
    case Kind::SetPool:
        w.key(QLatin1StringView("texts"));
        w.beginArray();
        for (const QString &t : texts)
            w.value(t);
        w.endArray();
        break;
    case Kind::SetDescription:
        w.key(QLatin1StringView("text"));
        w.value(text);
        break;
    case Kind::CreateRewardItem:
        w.key(QLatin1StringView("text"));
        w.value(text);
        // The request sends the text alone; the id is kept so that applyTo can tell whether the
        // item is already in the bundle.
        w.key(QLatin1StringView("id"));
        w.value(id);
        break;
    case Kind::AddTemplate:
    case Kind::UpdateTemplate:
        w.key(QLatin1StringView("tmpl"));
        w.raw(tmpl.toJson());
        break;
    case Kind::DeleteTemplate:
        w.key(QLatin1StringView("id"));
        w.value(id);
        break;
    case Kind::OrderTemplates:
        w.key(QLatin1StringView("ids"));
        w.raw(requestbody::ids(ids));
        break;
    }
    w.endObject();
    return w.take();
}

// The kind is read first because it selects which payload is required. Any failed check throws, so
// a caller gets a complete change or none.
QueuedChange QueuedChange::fromJson(const QJsonObject &json) {
    QueuedChange c;
    const std::optional<Kind> kind = kindFromName(reqString(json, QLatin1StringView("kind")));
    if (!kind)
        throw AppError::format(QStringLiteral("Unknown kind of queued change: ") +
                               json.value(QLatin1StringView("kind")).toString().left(40));
    c.kind = *kind;
    c.key = reqString(json, QLatin1StringView("key"));
    // Outbox finds its place in the queue by key, and an empty key there means that no marker
    // exists, so a change without one cannot be accepted.
    if (c.key.isEmpty())
        throw AppError::format(QStringLiteral("A queued change without its key"));
    c.label = reqString(json, QLatin1StringView("label"));
    c.time = QDateTime::fromMSecsSinceEpoch(reqInt(json, QLatin1StringView("time")), Qt::UTC);
    // A missing count reads as 0. Clamping happens in 64 bits, before the narrowing to int: -5
    // becomes 0 and 5000 becomes 1000.
    c.serverErrors = int(std::clamp<qint64>(optInt(json, QLatin1StringView("serverErrors")).value_or(0), 0, 1000));
    switch (c.kind) {
    case Kind::CreateTodos:
    case Kind::UpdateTodo:
        c.todos = recordList<Todo>(reqArray(json, QLatin1StringView("todos")), QLatin1StringView("todos"));
        // A creation may hold several tasks but not none. An update must hold exactly one, with an
        // id, because the rest of the code looks only at the first and would otherwise address
        // task 0.
        if (c.todos.isEmpty() || (c.kind == Kind::UpdateTodo && (c.todos.size() != 1 || !c.todos.first().id)))
            throw AppError::format(QStringLiteral("A queued task change without its task"));
        break;
    case Kind::DeleteTodo:
    case Kind::SetFocus:
        c.id = reqInt(json, QLatin1StringView("id"));
        break;
    case Kind::UpdateIndex: {
        const QJsonObject indices = reqObject(json, QLatin1StringView("indices"));
        for (auto it = indices.begin(); it != indices.end(); ++it) {
            bool ok = false;
            // JSON object names are strings, so the task id has to be parsed back: "-3" gives the
            // local id -3, while "12x" clears ok and the whole change is rejected.
            const qint64 id = it.key().toLongLong(&ok);
            if (!ok || !it.value().isDouble())
                throw AppError::format(QStringLiteral("A queued order with a bad entry"));
            c.indices.insert(id, qint64(it.value().toDouble()));
        }
        break;
    }
    case Kind::AddPoints:
        c.points = reqInt(json, QLatin1StringView("points"));
        break;
    case Kind::SetTips:
        c.tips = recordList<Tip>(reqArray(json, QLatin1StringView("tips")), QLatin1StringView("tips"));
        break;
    case Kind::SetPool:
        c.texts = stringList(reqArray(json, QLatin1StringView("texts")), QLatin1StringView("texts"));
        break;
    case Kind::SetDescription:
        c.text = reqString(json, QLatin1StringView("text"));
        break;
    case Kind::CreateRewardItem:
        c.text = reqString(json, QLatin1StringView("text"));
        c.id = reqInt(json, QLatin1StringView("id"));
        break;
    case Kind::AddTemplate:
    case Kind::UpdateTemplate:
        c.tmpl = TodoTemplate::fromJson(reqObject(json, QLatin1StringView("tmpl")));
        // An edit without an id would be sent to the path ending in 0, and in applyTo its empty id
        // would equal that of any template that also has none.
        if (c.kind == Kind::UpdateTemplate && !c.tmpl.id)
            throw AppError::format(QStringLiteral("A queued template edit without its template"));
        break;
    case Kind::DeleteTemplate:
        c.id = reqInt(json, QLatin1StringView("id"));
        break;
    case Kind::OrderTemplates:
        for (const QJsonValue &v : reqArray(json, QLatin1StringView("ids"))) {
            if (!v.isDouble())
                throw AppError::format(QStringLiteral("A queued template order with a bad entry"));
            c.ids.append(v.toInteger());
        }
        break;
    }
    return c;
}

// Built from the current fields at each call, so a resend after rewriteId names the server's id.
// The key is not part of the result; whoever sends the request has to add it.
QueuedChange::Request QueuedChange::request() const {
    switch (kind) {
    case Kind::CreateTodos:
        return {"POST", QStringLiteral("/FocusItem/list"), requestbody::records(todos)};
    case Kind::UpdateTodo:
        return {"PUT", QStringLiteral("/FocusItem/") + QString::number(todos.first().id.value_or(0)),
                todos.first().toJson()};
    case Kind::DeleteTodo:
        return {"DELETE", QStringLiteral("/FocusItem/") + QString::number(id), std::nullopt};
    case Kind::SetFocus:
        // The body is the bare number, not an object: id 42 is sent as the two characters 42.
        return {"POST", QStringLiteral("/FocusItem/setfocus"), QByteArray::number(id)};
    case Kind::UpdateIndex:
        return {"PUT", QStringLiteral("/FocusItem/updateindex"), requestbody::indices(indices)};
    case Kind::AddPoints:
        return {"POST", QStringLiteral("/Reward/points"), QByteArray::number(points)};
    case Kind::SetTips:
        return {"POST", QStringLiteral("/api/Tip"), requestbody::records(tips)};
    case Kind::SetPool:
        return {"POST", QStringLiteral("/Reward/pool"), requestbody::pool(texts)};
    case Kind::SetDescription:
        return {"POST", QStringLiteral("/Login/updateuserdescription"), requestbody::string(text)};
    case Kind::CreateRewardItem:
        return {"POST", QStringLiteral("/Reward"), requestbody::rewardItem(text)};
    case Kind::AddTemplate: {
        // The id is cleared on a copy, because the queued change still needs its local id for
        // applyTo while it waits.
        TodoTemplate sent = tmpl;
        sent.id.reset(); // the server gives it
        return {"POST", QStringLiteral("/api/Template"), sent.toJson()};
    }
    case Kind::UpdateTemplate:
        return {"PUT", QStringLiteral("/api/Template/") + QString::number(tmpl.id.value_or(0)), tmpl.toJson()};
    case Kind::DeleteTemplate:
        return {"DELETE", QStringLiteral("/api/Template/") + QString::number(id), std::nullopt};
    case Kind::OrderTemplates:
        return {"PUT", QStringLiteral("/api/Template/reorder"), requestbody::ids(ids)};
    }
    return {};
}

// Changes build on one another, so they have to be applied in queue order: an edit of a task made
// offline finds its row only after the creation has appended it. A change whose target is absent
// from the bundle does nothing.
void QueuedChange::applyTo(MyDataResponse &bundle) const {
    // Gives the row of a task, or -1. The cast on the last return keeps both returns the same
    // type, which the deduced return type requires.
    auto rowOf = [&bundle](qint64 taskId) {
        for (qsizetype i = 0; i < bundle.items.size(); ++i)
            if (bundle.items[i].id == taskId)
                return i;
        return qsizetype(-1);
    };
    switch (kind) {
    case Kind::CreateTodos:
        for (const Todo &t : todos)
            if (t.id && rowOf(*t.id) < 0)
                bundle.items.append(t);
        break;
    case Kind::UpdateTodo: {
        const qsizetype row = rowOf(todos.first().id.value_or(0));
        if (row >= 0)
            bundle.items[row] = todos.first();
        break;
    }
    case Kind::DeleteTodo: {
        const qsizetype row = rowOf(id);
        if (row >= 0)
            bundle.items.removeAt(row);
        break;
    }
    case Kind::SetFocus:
        if (bundle.user)
            bundle.user->focusItemId = id;
        break;
    case Kind::UpdateIndex:
        for (auto it = indices.constBegin(); it != indices.constEnd(); ++it) {
            const qsizetype row = rowOf(it.key());
            if (row >= 0)
                bundle.items[row].index = it.value();
        }
        break;
    case Kind::AddPoints:
        // The points are a difference, not a total, so this must run once per bundle: 100 with a
        // change of 15 shows 115, and a second run would show 130.
        if (bundle.user)
            bundle.user->points += points;
        break;
    case Kind::SetTips:
        if (bundle.user)
            bundle.user->tips = tips;
        break;
    case Kind::SetPool: {
        // The first pool is copied to keep its other fields, and only its rewards are replaced.
        // The bundle ends up with exactly one pool, even if it had none or several.
        RewardPool pool = bundle.rewardPools.isEmpty() ? RewardPool{} : bundle.rewardPools.first();
        pool.rewards = texts;
        bundle.rewardPools = {pool};
        break;
    }
    case Kind::SetDescription:
        if (bundle.user)
            bundle.user->userDescription = text;
        break;
    case Kind::CreateRewardItem: {
        const bool present = std::any_of(bundle.rewardItems.cbegin(), bundle.rewardItems.cend(),
                                         [this](const RewardItem &r) { return r.id == id; });
        if (!present)
            bundle.rewardItems.append(RewardItem{text, id, qint64(0), std::nullopt});
        break;
    }
    case Kind::AddTemplate: {
        const bool present = std::any_of(bundle.todoTemplates.cbegin(), bundle.todoTemplates.cend(),
                                         [this](const TodoTemplate &t) { return t.id == tmpl.id; });
        if (!present)
            bundle.todoTemplates.append(tmpl);
        break;
    }
    case Kind::UpdateTemplate:
        for (TodoTemplate &t : bundle.todoTemplates)
            if (t.id == tmpl.id)
                t = tmpl;
        break;
    case Kind::DeleteTemplate:
        bundle.todoTemplates.removeIf([this](const TodoTemplate &t) { return t.id == id; });
        break;
    case Kind::OrderTemplates:
        // As the server does: each named template's index is its place in the list.
        for (qsizetype i = 0; i < ids.size(); ++i)
            for (TodoTemplate &t : bundle.todoTemplates)
                if (t.id == ids[i])
                    t.index = i;
        break;
    }
}

// Creations fall to the default and keep their local ids; only changes that refer to an existing
// record are rewritten. A new kind that refers to a record by id belongs both here and in
// namesLocalId.
bool QueuedChange::rewriteId(qint64 local, qint64 server) {
    bool changed = false;
    switch (kind) {
    case Kind::UpdateTodo:
        if (todos.first().id == local) {
            todos.first().id = server;
            changed = true;
        }
        break;
    case Kind::DeleteTodo:
    case Kind::SetFocus:
        if (id == local) {
            id = server;
            changed = true;
        }
        break;
    case Kind::UpdateIndex:
        if (indices.contains(local)) {
            // The position moves to the new key: with local -3 and server 41, {-3: 0, 7: 1}
            // becomes {7: 1, 41: 0}. Taking the old entry out leaves no local id behind for the
            // request.
            indices.insert(server, indices.take(local));
            changed = true;
        }
        break;
    // A template made offline: its own id space on the server, but local ids come from the
    // same counter, so one never stands for a task and a template.
    case Kind::UpdateTemplate:
        if (tmpl.id == local) {
            tmpl.id = server;
            changed = true;
        }
        break;
    case Kind::DeleteTemplate:
        if (id == local) {
            id = server;
            changed = true;
        }
        break;
    case Kind::OrderTemplates:
        for (qint64 &t : ids)
            if (t == local) {
                t = server;
                changed = true;
            }
        break;
    default:
        break;
    }
    return changed;
}

// Covers the same kinds as rewriteId. A creation answers false although its own records carry
// local ids, since it does not depend on an id from an earlier answer. A missing id counts as 0,
// which is not local.
bool QueuedChange::namesLocalId() const {
    switch (kind) {
    case Kind::UpdateTodo:
        return isLocalId(todos.first().id.value_or(0));
    case Kind::DeleteTodo:
    case Kind::SetFocus:
        return isLocalId(id);
    case Kind::UpdateIndex:
        // Only the keys are task ids; the values are positions and are not tested.
        return std::any_of(indices.keyBegin(), indices.keyEnd(), [](qint64 k) { return isLocalId(k); });
    case Kind::UpdateTemplate:
        return isLocalId(tmpl.id.value_or(0));
    case Kind::DeleteTemplate:
        return isLocalId(id);
    case Kind::OrderTemplates:
        return std::any_of(ids.cbegin(), ids.cend(), [](qint64 t) { return isLocalId(t); });
    default:
        return false;
    }
}

QString refusedReason(int status) {
    switch (status) {
    case 404:
        return QStringLiteral("服务器上已没有这一项（可能已在别处删除）");
    case 400:
        return QStringLiteral("服务器不接受这项更改");
    case 413:
    case 422:
    case 429:
        return TodoController::refusalText(status);
    default:
        // Reached for statuses without a case above: 503 gets the repeated-failure text, while 409
        // gets the general refusal with its number in it.
        if (status >= 500)
            return QStringLiteral("服务器多次出错，未能保存这项更改");
        return QStringLiteral("服务器拒绝了这项更改（%1）").arg(status);
    }
}

} // namespace quillmere
