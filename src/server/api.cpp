#include "api.h"

#include "models/json_read.h"
#include "support/app_error.h"
#include "support/json_writer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <httplib.h>

#include <cmath>
#include <cstdio>

namespace quillmere::server {

using L = QLatin1StringView;

namespace {

// An answer other than success, raised anywhere in a handler.
struct HttpError {
    int status;
    const char *message;
};

constexpr const char *kJson = "application/json; charset=utf-8";

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

std::string errorBody(const char *message) {
    JsonWriter w;
    w.beginObject();
    w.key(L("error"));
    w.value(QLatin1StringView(message));
    w.endObject();
    return w.text().toStdString();
}

void sendJson(httplib::Response &res, int status, const QByteArray &json) {
    res.status = status;
    res.set_content(json.constData(), size_t(json.size()), kJson);
}

void sendError(httplib::Response &res, int status, const char *message) {
    res.status = status;
    res.set_content(errorBody(message), kJson);
}

// Any JSON value as the whole body, bare numbers and strings included.
QJsonValue parseBody(const httplib::Request &req) {
    QByteArray wrapped;
    wrapped.reserve(qsizetype(req.body.size()) + 2);
    wrapped.append('[').append(req.body.data(), qsizetype(req.body.size())).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw HttpError{400, "malformed JSON"};
    return doc.array().at(0);
}

QJsonObject bodyObject(const httplib::Request &req) {
    const QJsonValue v = parseBody(req);
    if (!v.isObject())
        throw HttpError{400, "expected a JSON object"};
    return v.toObject();
}

QJsonArray bodyArray(const httplib::Request &req) {
    const QJsonValue v = parseBody(req);
    if (!v.isArray())
        throw HttpError{400, "expected a JSON array"};
    return v.toArray();
}

// A JSON number that is a whole number small enough to be exact in a double.
qint64 wholeNumber(const QJsonValue &v, const char *message) {
    if (!v.isDouble())
        throw HttpError{400, message};
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740991.0)
        throw HttpError{400, message};
    return qint64(d);
}

qint64 pointsAmount(const httplib::Request &req) {
    const qint64 n = wholeNumber(parseBody(req), "expected a whole number of points");
    if (n < 0 || n > kMaxPointsPerRequest)
        throw HttpError{400, "points out of range"};
    return n;
}

// The id in the path; one too large to exist is simply not found.
qint64 pathId(const httplib::Request &req) {
    bool ok = false;
    const qint64 id = QByteArray::fromStdString(req.matches[1].str()).toLongLong(&ok);
    if (!ok)
        throw HttpError{404, "not found"};
    return id;
}

void sendTodos(httplib::Response &res, const QList<Todo> &todos) {
    JsonWriter w;
    w.beginArray();
    for (const Todo &t : todos)
        t.writeJson(w);
    w.endArray();
    sendJson(res, 200, w.text());
}

void sendUser(httplib::Response &res, const User &user) { sendJson(res, 200, user.toJson()); }

// The bundle's JSON up to, not including, its "time" key.
QByteArray renderBundleHead(const MyDataResponse &b) {
    JsonWriter w;
    w.beginObject();
    w.key(L("user"));
    if (b.user)
        b.user->writeJson(w);
    else
        w.null();
    w.key(L("items"));
    w.beginArray();
    for (const Todo &t : b.items)
        t.writeJson(w);
    w.endArray();
    w.key(L("todoTemplates"));
    w.beginArray();
    for (const TodoTemplate &t : b.todoTemplates)
        t.writeJson(w);
    w.endArray();
    w.key(L("rewardItems"));
    w.beginArray();
    for (const RewardItem &r : b.rewardItems)
        r.writeJson(w);
    w.endArray();
    w.key(L("rewardPools"));
    w.beginArray();
    for (const RewardPool &p : b.rewardPools)
        p.writeJson(w);
    w.endArray();
    return w.text();
}

QString requiredText(const QJsonObject &o, L key) {
    const QJsonValue v = o.value(key);
    if (!v.isString())
        throw HttpError{400, "Username and Password must be texts"};
    return v.toString();
}

const QString &dummyPasswordHash() {
    // Unknown names are checked against this so they cost as much as known ones.
    static const QString hash = passwords::hash(QStringLiteral("no such user"));
    return hash;
}

} // namespace

Api::Api(Storage &storage, Settings settings)
    : m_storage(storage), m_settings(settings),
      m_throttle(settings.loginMaxFailures, settings.loginWindowMs) {}

std::function<void(const httplib::Request &, httplib::Response &)>
Api::open(std::function<void(const Request &, Response &)> handler) {
    return [handler = std::move(handler)](const Request &req, Response &res) {
        try {
            handler(req, res);
        } catch (const HttpError &e) {
            sendError(res, e.status, e.message);
        } catch (const AppError &) {
            // A record reader refused the body: a wrong type or a missing required key.
            sendError(res, 400, "a field has the wrong type or is missing");
        } catch (const std::exception &e) {
            std::fprintf(stderr, "error: %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
            sendError(res, 500, "internal error");
        } catch (...) {
            std::fprintf(stderr, "error: %s %s: unknown failure\n", req.method.c_str(), req.path.c_str());
            sendError(res, 500, "internal error");
        }
    };
}

std::function<void(const httplib::Request &, httplib::Response &)> Api::authed(Handler handler) {
    return open([this, handler = std::move(handler)](const Request &req, Response &res) {
        const auto userId = authenticate(req);
        if (!userId)
            throw HttpError{401, "missing, invalid or expired token"};
        handler(req, res, *userId);
    });
}

std::optional<qint64> Api::authenticate(const Request &req) {
    const std::string &header = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), header.begin(),
                                                      [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return std::nullopt;
    const QString token = QString::fromLatin1(header.data() + prefix.size(), qsizetype(header.size() - prefix.size())).trimmed();
    if (token.isEmpty() || token.size() > 256)
        return std::nullopt;
    const QByteArray hash = tokens::hash(token);
    const qint64 now = nowMs();
    {
        std::lock_guard lock(m_tokenMutex);
        const auto it = m_tokens.constFind(hash);
        if (it != m_tokens.cend()) {
            if (it->expiresAtMs > now)
                return it->userId;
            m_tokens.erase(it);
            return std::nullopt;
        }
    }
    const auto info = m_storage.token(hash, now);
    if (!info)
        return std::nullopt;
    std::lock_guard lock(m_tokenMutex);
    if (m_tokens.size() > 100'000)
        m_tokens.clear();
    m_tokens.insert(hash, *info);
    return info->userId;
}

void Api::install(httplib::Server &s) {
    using namespace std::placeholders;
    auto bind = [this](void (Api::*method)(const Request &, Response &, qint64)) {
        return authed([this, method](const Request &req, Response &res, qint64 userId) {
            (this->*method)(req, res, userId);
        });
    };

    s.set_payload_max_length(kMaxBodyBytes);
    s.set_error_handler([](const Request &, Response &res) {
        if (!res.body.empty())
            return;
        switch (res.status) {
        case 404: sendError(res, 404, "not found"); break;
        case 413: sendError(res, 413, "request body larger than 1 MiB"); break;
        case 400: sendError(res, 400, "bad request"); break;
        default: sendError(res, res.status, "request failed"); break;
        }
    });
    s.set_exception_handler([](const Request &, Response &res, std::exception_ptr) {
        sendError(res, 500, "internal error");
    });

    s.Get("/healthz", [](const Request &, Response &res) { res.set_content("{\"status\":\"ok\"}", kJson); });

    s.Post("/login", open([this](const Request &req, Response &res) { login(req, res); }));
    s.Post("/Login/register", open([this](const Request &req, Response &res) { registerUser(req, res); }));
    s.Post("/Login/updateuserdescription", bind(&Api::updateDescription));

    s.Get("/FocusItem/getmydataV2", bind(&Api::myData));
    s.Get("/FocusItem", bind(&Api::completedTodos));
    s.Post("/FocusItem/list", bind(&Api::createTodos));
    s.Post("/FocusItem/setfocus", bind(&Api::setFocus));
    s.Put("/FocusItem/updateindex", bind(&Api::updateIndex));
    s.Put(R"(/FocusItem/(\d+))", bind(&Api::updateTodo));
    s.Delete(R"(/FocusItem/(\d+))", bind(&Api::deleteTodo));

    s.Post("/Reward/points", bind(&Api::addPoints));
    s.Post("/Reward/points/deduct", bind(&Api::deductPoints));
    s.Post("/Reward", bind(&Api::createRewardItem));
    s.Delete(R"(/Reward/(\d+))", bind(&Api::deleteRewardItem));
    s.Post("/Reward/pool", bind(&Api::setRewardPool));

    s.Post("/api/Tip", bind(&Api::setTips));

    s.Get("/api/Template", bind(&Api::listTemplates));
    s.Post("/api/Template", bind(&Api::createTemplate));
    s.Put("/api/Template/reorder", bind(&Api::reorderTemplates));
    s.Put(R"(/api/Template/(\d+))", bind(&Api::updateTemplate));
    s.Delete(R"(/api/Template/(\d+))", bind(&Api::deleteTemplate));
}

// ---------------------------------------------------------------- accounts

void Api::registerUser(const Request &req, Response &res) {
    const QJsonObject body = bodyObject(req);
    const QString name = requiredText(body, L("Username"));
    const QString password = requiredText(body, L("Password"));
    if (name.trimmed().isEmpty() || password.isEmpty())
        throw HttpError{400, "user name and password must not be empty"};
    if (name.size() > 100 || password.size() > 1000)
        throw HttpError{400, "user name or password too long"};
    const auto id = m_storage.createUser(name, passwords::hash(password), serverNow());
    if (!id)
        throw HttpError{409, "user name taken"};
    const auto user = m_storage.user(*id);
    if (!user)
        throw HttpError{500, "internal error"};
    sendUser(res, *user);
}

void Api::login(const Request &req, Response &res) {
    const QJsonObject body = bodyObject(req);
    const QString name = requiredText(body, L("Username"));
    const QString password = requiredText(body, L("Password"));
    if (m_throttle.isLocked(name, nowMs()))
        throw HttpError{429, "too many failed logins; try again later"};
    const auto stored = m_storage.credentials(name);
    const bool ok = stored ? passwords::verify(stored->passwordHash, password)
                           : (passwords::verify(dummyPasswordHash(), password), false);
    if (!ok) {
        m_throttle.recordFailure(name, nowMs());
        throw HttpError{401, "wrong user name or password"};
    }
    m_throttle.recordSuccess(name);
    const QString token = tokens::generate();
    m_storage.storeToken(tokens::hash(token), stored->userId, nowMs() + m_settings.tokenLifetimeMs);
    JsonWriter w;
    w.beginObject();
    w.key(L("token"));
    w.value(token);
    w.endObject();
    sendJson(res, 200, w.text());
}

void Api::updateDescription(const Request &req, Response &res, qint64 userId) {
    const QJsonValue v = parseBody(req);
    if (!v.isString())
        throw HttpError{400, "expected a JSON string"};
    const auto user = m_storage.setDescription(userId, v.toString());
    if (!user)
        throw HttpError{404, "not found"};
    sendUser(res, *user);
}

void Api::setTips(const Request &req, Response &res, qint64 userId) {
    const QList<Tip> tips = jsonread::recordList<Tip>(bodyArray(req), L("tips"));
    const QList<Tip> stored = m_storage.setTips(userId, tips);
    JsonWriter w;
    w.beginArray();
    for (const Tip &t : stored)
        t.writeJson(w);
    w.endArray();
    sendJson(res, 200, w.text());
}

// ---------------------------------------------------------------- bundle and tasks

void Api::myData(const Request &req, Response &res, qint64 userId) {
    const std::string today = req.get_param_value("TodayStr");
    const QDate day = QDate::fromString(QString::fromStdString(today), QStringLiteral("yyyyMMdd"));
    if (today.size() != 8 || !day.isValid())
        throw HttpError{400, "TodayStr must be a date written as YYYYMMDD"};
    const QPair<qint64, qint64> key{userId, day.toJulianDay()};

    const qint64 version = m_storage.dataVersion(userId);
    QByteArray head;
    {
        std::lock_guard lock(m_bundleMutex);
        const auto it = m_bundles.constFind(key);
        if (it != m_bundles.cend() && it->version == version)
            head = it->json;
    }
    if (head.isNull()) {
        auto [bundle, readVersion] = m_storage.bundle(userId, day);
        head = renderBundleHead(bundle);
        std::lock_guard lock(m_bundleMutex);
        if (m_bundles.size() > 2000)
            m_bundles.clear();
        CachedBundle &slot = m_bundles[key];
        if (readVersion >= slot.version)
            slot = CachedBundle{readVersion, head};
    }
    std::string body;
    body.reserve(size_t(head.size()) + 48);
    body.append(head.constData(), size_t(head.size()));
    body.append(",\"time\":\"");
    body.append(serverNow().toIso().toStdString());
    body.append("\"}");
    res.status = 200;
    res.set_content(std::move(body), kJson);
}

void Api::completedTodos(const Request &, Response &res, qint64 userId) {
    sendTodos(res, m_storage.completedTodos(userId));
}

void Api::createTodos(const Request &req, Response &res, qint64 userId) {
    const QList<Todo> todos = jsonread::recordList<Todo>(bodyArray(req), L("items"));
    sendTodos(res, m_storage.createTodos(userId, todos, serverNow()));
}

void Api::updateTodo(const Request &req, Response &res, qint64 userId) {
    const qint64 id = pathId(req);
    const Todo todo = Todo::fromJson(bodyObject(req));
    if (!m_storage.updateTodo(userId, id, todo))
        throw HttpError{404, "no such task"};
    res.status = 204;
}

void Api::deleteTodo(const Request &req, Response &res, qint64 userId) {
    if (!m_storage.deleteTodo(userId, pathId(req)))
        throw HttpError{404, "no such task"};
    res.status = 204;
}

void Api::setFocus(const Request &req, Response &res, qint64 userId) {
    const qint64 id = wholeNumber(parseBody(req), "expected a task id as a JSON number");
    if (!m_storage.setFocus(userId, id, serverNow()))
        throw HttpError{404, "no such task"};
    res.status = 200;
}

void Api::updateIndex(const Request &req, Response &res, qint64 userId) {
    const QJsonObject body = bodyObject(req);
    QList<QPair<qint64, qint64>> indices;
    indices.reserve(body.size());
    for (auto it = body.begin(); it != body.end(); ++it) {
        bool ok = false;
        const qint64 id = it.key().toLongLong(&ok);
        if (!ok)
            throw HttpError{400, "keys must be task ids"};
        indices.append({id, wholeNumber(it.value(), "indices must be whole numbers")});
    }
    if (!m_storage.updateIndices(userId, indices))
        throw HttpError{404, "no such task"};
    res.status = 204;
}

// ---------------------------------------------------------------- points and rewards

void Api::addPoints(const Request &req, Response &res, qint64 userId) {
    const auto balance = m_storage.addPoints(userId, pointsAmount(req));
    if (!balance)
        throw HttpError{400, "balance would become too large"};
    res.set_content(std::to_string(*balance), "text/plain; charset=utf-8");
}

void Api::deductPoints(const Request &req, Response &res, qint64 userId) {
    const auto balance = m_storage.deductPoints(userId, pointsAmount(req));
    if (!balance)
        throw HttpError{400, "insufficient points"};
    res.set_content(std::to_string(*balance), "text/plain; charset=utf-8");
}

void Api::createRewardItem(const Request &req, Response &res, qint64 userId) {
    const RewardItem item = RewardItem::fromJson(bodyObject(req));
    sendJson(res, 201, m_storage.createRewardItem(userId, item).toJson());
}

void Api::deleteRewardItem(const Request &req, Response &res, qint64 userId) {
    if (!m_storage.deleteRewardItem(userId, pathId(req)))
        throw HttpError{404, "no such reward"};
    res.status = 204;
}

void Api::setRewardPool(const Request &req, Response &res, qint64 userId) {
    const RewardPool pool = RewardPool::fromJson(bodyObject(req));
    sendJson(res, 200, m_storage.setRewardPool(userId, pool.rewards).toJson());
}

// ---------------------------------------------------------------- templates

void Api::listTemplates(const Request &, Response &res, qint64 userId) {
    JsonWriter w;
    w.beginArray();
    for (const TodoTemplate &t : m_storage.templates(userId))
        t.writeJson(w);
    w.endArray();
    sendJson(res, 200, w.text());
}

void Api::createTemplate(const Request &req, Response &res, qint64 userId) {
    const TodoTemplate tpl = TodoTemplate::fromJson(bodyObject(req));
    sendJson(res, 201, m_storage.createTemplate(userId, tpl).toJson());
}

void Api::updateTemplate(const Request &req, Response &res, qint64 userId) {
    const qint64 id = pathId(req);
    const TodoTemplate tpl = TodoTemplate::fromJson(bodyObject(req));
    if (!m_storage.updateTemplate(userId, id, tpl))
        throw HttpError{404, "no such template"};
    res.status = 204;
}

void Api::deleteTemplate(const Request &req, Response &res, qint64 userId) {
    if (!m_storage.deleteTemplate(userId, pathId(req)))
        throw HttpError{404, "no such template"};
    res.status = 204;
}

void Api::reorderTemplates(const Request &req, Response &res, qint64 userId) {
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const QJsonValue &v : bodyArray(req)) {
        const qint64 id = wholeNumber(v, "expected an array of template ids");
        if (seen.contains(id))
            throw HttpError{400, "a template id appears twice"};
        seen.insert(id);
        ids.append(id);
    }
    if (!m_storage.reorderTemplates(userId, ids))
        throw HttpError{404, "no such template"};
    res.status = 204;
}

} // namespace quillmere::server
