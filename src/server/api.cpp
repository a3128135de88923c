#include "api.h"

#include "models/json_read.h"
#include "support/app_error.h"
#include "support/json_writer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void sendJson(HttpResponse &res, int status, const QByteArray &json) {
    res.status = status;
    res.contentType = kJson;
    res.body.assign(json.constData(), size_t(json.size()));
}

void sendError(HttpResponse &res, int status, const char *message) {
    res = HttpResponse{};
    res.status = status;
    res.contentType = kJson;
    res.body = errorBody(message);
}

void sendText(HttpResponse &res, const std::string &text) {
    res.status = 200;
    res.contentType = "text/plain; charset=utf-8";
    res.body = text;
}

// Any JSON value as the whole body, bare numbers and strings included.
QJsonValue parseBody(const HttpRequest &req) {
    QByteArray wrapped;
    wrapped.reserve(qsizetype(req.body.size()) + 2);
    wrapped.append('[').append(req.body.data(), qsizetype(req.body.size())).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw HttpError{400, "malformed JSON"};
    return doc.array().at(0);
}

QJsonObject bodyObject(const HttpRequest &req) {
    const QJsonValue v = parseBody(req);
    if (!v.isObject())
        throw HttpError{400, "expected a JSON object"};
    return v.toObject();
}

QJsonArray bodyArray(const HttpRequest &req) {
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

qint64 pointsAmount(const HttpRequest &req) {
    const qint64 n = wholeNumber(parseBody(req), "expected a whole number of points");
    if (n < 0 || n > kMaxPointsPerRequest)
        throw HttpError{400, "points out of range"};
    return n;
}

// The id in the path; one too large to exist is simply not found.
qint64 pathId(std::string_view digits) {
    bool ok = false;
    const qint64 id = QByteArray(digits.data(), qsizetype(digits.size())).toLongLong(&ok);
    if (!ok)
        throw HttpError{404, "not found"};
    return id;
}

void sendTodos(HttpResponse &res, const QList<Todo> &todos) {
    JsonWriter w;
    w.beginArray();
    for (const Todo &t : todos)
        t.writeJson(w);
    w.endArray();
    sendJson(res, 200, w.text());
}

void sendUser(HttpResponse &res, const User &user) { sendJson(res, 200, user.toJson()); }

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

// A retry time in whole seconds, at least one.
std::string retryAfter(qint64 ms) { return std::to_string(std::max<qint64>(1, (ms + 999) / 1000)); }

// Per-field limits: one text, the steps of a task, the entries of a list.
void checkText(const std::optional<QString> &text) {
    // UTF-8 is at most three bytes per UTF-16 unit: most texts need no conversion to be checked.
    if (text && text->size() * 3 > limits::kTextBytes && text->toUtf8().size() > limits::kTextBytes)
        throw HttpError{422, "a text is longer than 4096 bytes"};
}

void checkSteps(const std::optional<QList<Subtask>> &steps, int depth, int &count) {
    if (!steps)
        return;
    if (depth > limits::kStepDepth)
        throw HttpError{422, "steps are nested more than 8 deep"};
    for (const Subtask &step : *steps) {
        if (++count > limits::kStepsPerTask)
            throw HttpError{422, "a task has more than 100 steps"};
        checkText(step.content);
        checkSteps(step.subtasks, depth + 1, count);
    }
}

void checkTodo(const Todo &t) {
    checkText(t.name);
    checkText(t.content);
    checkText(t.color);
    int steps = 0;
    checkSteps(t.subtasks, 1, steps);
}

void checkList(const QStringList &list) {
    if (list.size() > limits::kListEntries)
        throw HttpError{422, "a list has more than 100 entries"};
    for (const QString &entry : list)
        checkText(entry);
}

void checkTemplate(const TodoTemplate &t) {
    checkText(t.name);
    checkText(t.content);
    checkText(t.color);
    checkList(t.subtasks);
}

struct Throttled {
    qint64 retryMs;
    const char *message;
};

// The answer for a failure raised by a handler; call inside a catch block.
void answerFailure(const HttpRequest &req, HttpResponse &res) {
    try {
        throw;
    } catch (const HttpError &e) {
        sendError(res, e.status, e.message);
    } catch (const Throttled &t) {
        sendError(res, 429, t.message);
        res.headers.emplace_back("Retry-After", retryAfter(t.retryMs));
    } catch (const AppError &) {
        // A record reader refused the body: a wrong type or a missing required key.
        sendError(res, 400, "a field has the wrong type or is missing");
    } catch (const AccountFull &e) {
        sendError(res, 413, e.what());
    } catch (const StorageUnavailable &) {
        sendError(res, 503, "the database is not reachable; try again");
        res.headers.emplace_back("Retry-After", "2");
    } catch (const StorageBusy &) {
        sendError(res, 503, "the server is busy; try again");
        res.headers.emplace_back("Retry-After", "1");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
        sendError(res, 500, "internal error");
    } catch (...) {
        std::fprintf(stderr, "error: %s %s: unknown failure\n", req.method.c_str(), req.path.c_str());
        sendError(res, 500, "internal error");
    }
}

// The request's Idempotency-Key, none when it has none; 400 for one that cannot be a key.
std::optional<QByteArray> idempotencyKey(const HttpRequest &req) {
    const std::string *found = nullptr;
    for (const auto &[name, value] : req.headers) {
        if (name != "idempotency-key")
            continue;
        if (found)
            throw HttpError{400, "more than one Idempotency-Key"};
        found = &value;
    }
    if (!found)
        return std::nullopt;
    if (found->empty() || found->size() > size_t(idempotency::kMaxKeyBytes) ||
        !std::all_of(found->begin(), found->end(), [](char ch) { return ch >= 0x20 && ch <= 0x7e; }))
        throw HttpError{400, "Idempotency-Key must be 1 to 255 printable ASCII characters"};
    return QByteArray::fromStdString(*found);
}

// What a key is bound to: the same key with another method, path or body is another request.
QByteArray requestFingerprint(const HttpRequest &req) {
    return QByteArray::fromStdString(req.method) + ' ' + QByteArray::fromStdString(req.path) + ' ' +
           QCryptographicHash::hash(QByteArrayView(req.body.data(), qsizetype(req.body.size())),
                                    QCryptographicHash::Sha256)
               .toHex();
}

struct Route {
    const char *method;
    const char *path; // a trailing '/' takes a number after it
    bool needsToken;
    void (Api::*handler)(const Api::Call &, HttpResponse &) = nullptr;
};

} // namespace

// ---------------------------------------------------------------- bundle cache

QByteArray BundleCache::find(qint64 userId, qint64 day, qint64 version) {
    std::lock_guard lock(m_mutex);
    const auto it = m_index.constFind(Key{userId, day});
    if (it == m_index.cend() || (*it)->version != version)
        return {};
    m_lru.splice(m_lru.begin(), m_lru, *it);
    return (*it)->json;
}

QByteArray BundleCache::findWhole(qint64 userId, qint64 day, qint64 version, std::string_view tail) {
    std::lock_guard lock(m_mutex);
    const auto it = m_index.constFind(Key{userId, day});
    if (it == m_index.cend() || (*it)->version != version || (*it)->json.size() > kMaxWholeBytes)
        return {};
    Entry &e = **it;
    m_lru.splice(m_lru.begin(), m_lru, *it);
    if (e.tail != tail || e.whole.isNull()) {
        // A new array rather than an edit: answers still being sent hold the previous one.
        QByteArray whole;
        whole.reserve(e.json.size() + qsizetype(tail.size()));
        whole.append(e.json);
        whole.append(tail.data(), qsizetype(tail.size()));
        m_bytes += qint64(whole.size()) - qint64(e.whole.size());
        e.whole = whole;
        e.tail.assign(tail);
        evictTo(m_maxBytes); // may drop this very entry in a tiny cache: `whole` outlives it
        return whole;
    }
    return e.whole;
}

namespace {
// The gzip header (no name, no time, Unix) and `json` deflated with a sync flush at the end.
QByteArray gzipStart(const QByteArray &json) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    out.resize(qsizetype(10 + deflateBound(&z, uLong(json.size())) + 16));
    static constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    std::memcpy(out.data(), kHeader, sizeof kHeader);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(json.constData()));
    z.avail_in = uInt(json.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data() + 10);
    z.avail_out = uInt(out.size() - 10);
    const int rc = deflate(&z, Z_SYNC_FLUSH);
    const bool ok = rc == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    const qsizetype length = qsizetype(10 + z.total_out);
    deflateEnd(&z);
    if (!ok)
        return {};
    out.truncate(length);
    out.squeeze();
    return out;
}
} // namespace

std::optional<BundleCache::Gzip> BundleCache::findGzip(qint64 userId, qint64 day, qint64 version, bool compress) {
    QByteArray json;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.constFind(Key{userId, day});
        if (it == m_index.cend() || (*it)->version != version || (*it)->json.size() > kMaxGzipBytes)
            return std::nullopt;
        if (!(*it)->gzip.head.isNull())
            return (*it)->gzip;
        if (!compress)
            return std::nullopt;
        json = (*it)->json;
    }
    Gzip gzip{gzipStart(json), quint32(crc32(0, reinterpret_cast<const Bytef *>(json.constData()), uInt(json.size()))),
              qint64(json.size())};
    if (gzip.head.isNull())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto it = m_index.constFind(Key{userId, day});
    if (it != m_index.cend() && (*it)->version == version && (*it)->gzip.head.isNull()) {
        (*it)->gzip = gzip;
        m_bytes += qint64(gzip.head.size());
        evictTo(m_maxBytes);
    }
    return gzip;
}

void BundleCache::store(qint64 userId, qint64 day, qint64 version, const QByteArray &json) {
    const qint64 size = qint64(json.size()) + 128;
    std::lock_guard lock(m_mutex);
    const auto it = m_index.find(Key{userId, day});
    if (it != m_index.end()) {
        if ((*it)->version > version)
            return; // a newer rendering got there first
        m_bytes -= sizeOf(**it);
        m_lru.erase(*it);
        m_index.erase(it);
    }
    if (size > m_maxBytes / 4)
        return;
    evictTo(m_maxBytes - size);
    m_lru.push_front(Entry{userId, day, version, json, {}, {}, {}});
    m_index.insert(Key{userId, day}, m_lru.begin());
    m_bytes += size;
}

qint64 BundleCache::bytes() {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void BundleCache::evictTo(qint64 budget) {
    while (m_bytes > budget && !m_lru.empty()) {
        const Entry &last = m_lru.back();
        m_bytes -= sizeOf(last);
        m_index.remove(Key{last.userId, last.day});
        m_lru.pop_back();
    }
}

// ---------------------------------------------------------------- routing

namespace {

// The page the application's "立即更新" opens, for the people who use the application: how to
// put the published release in place of theirs. The version is checked at start (letters,
// digits and .-+_~), so it needs no escaping.
std::string downloadPage(const std::string &version) {
    std::string page;
    page.append("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head><meta charset=\"utf-8\">"
                "<meta name=\"viewport\" content=\"width=device-width\">"
                "<title>Quillmere ");
    page.append(version);
    page.append(" 下载与安装</title></head>\n<body style=\"font-family: sans-serif; max-width: 40em; margin: 2em auto\">\n"
                "<h1>Quillmere ");
    page.append(version);
    page.append("</h1>\n<p>当前版本：<strong>");
    page.append(version);
    page.append("</strong></p>\n<h2>安装方法</h2>\n<ol>\n"
                "<li>向本服务器的管理员索取 Quillmere ");
    page.append(version);
    page.append(" 的安装包。</li>\n"
                "<li>退出正在运行的 Quillmere。</li>\n"
                "<li>按管理员的说明安装新版本。</li>\n"
                "<li>重新打开 Quillmere，在“菜单”页最下方的“版本号”卡片上确认版本为 ");
    page.append(version);
    page.append("。</li>\n"
                "</ol>\n<p>你的任务和积分保存在服务器上，更新应用不会改变它们。</p>\n"
                "</body>\n</html>\n");
    return page;
}

} // namespace

Api::Api(Storage &storage, Settings settings)
    : m_storage(storage), m_settings(settings),
      m_loginPairs(settings.loginMaxFailures, settings.loginWindowMs),
      m_loginAddresses(settings.loginMaxFailuresPerAddress, settings.loginWindowMs),
      m_registrations(settings.registerMaxPerAddress, settings.registerWindowMs),
      m_loginNames(settings.loginNameFreeFailures, 1000, 60'000, settings.loginWindowMs),
      m_knownSources(1, 30LL * 24 * 3600 * 1000),
      m_bundles(settings.bundleCacheBytes) {}

namespace {
// The name a login body names, or an empty string; only small bodies are looked at here (the
// handler refuses large names anyway).
QString loginName(const std::string &body) {
    if (body.size() > 4096)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    const QJsonValue name = doc.object().value(L("Username"));
    return name.isString() ? name.toString() : QString();
}
} // namespace

HttpServer::Lane Api::classify(HttpRequest &req) {
    if (req.path == "/healthz" || req.path == "/version" || req.path == "/download")
        return HttpServer::Lane::Inline;
    const QByteArray address = QByteArray::fromStdString(req.clientAddress);
    if (req.method == "POST" && (req.path == "/login" || req.path == "/Login/register")) {
        // Hashing is slow and its queue bounded: sources that have failed recently wait behind
        // those that have not, so a flood of guesses delays itself rather than the owner.
        const qint64 now = nowMs();
        req.queueKey = "address " + req.clientAddress;
        if (req.path == "/Login/register") {
            req.priority = m_registrations.count(keyedHash("register", address), now);
        } else {
            const QString name = loginName(req.body);
            const QByteArray utf8 = name.toUtf8();
            int priority = m_loginAddresses.count(keyedHash("login-address", address), now);
            const bool known = !name.isEmpty() && m_knownSources.count(keyedHash("login-known", utf8, address), now);
            if (!name.isEmpty() && !known)
                priority += m_loginNames.failures(keyedHash("login-name", utf8), now);
            // An owner at an address they have logged in from, without failures since, goes first.
            if (known && m_loginPairs.count(keyedHash("login", utf8, address), now) == 0)
                priority = -1;
            req.priority = name.isEmpty() ? priority + 1000 : priority;
        }
        return HttpServer::Lane::Passwords;
    }
    const std::string header = req.header("authorization");
    if (header.size() > 7 && header.size() < 300) {
        const QByteArray hash =
            tokens::hash(QString::fromLatin1(header.data() + 7, qsizetype(header.size() - 7)).trimmed());
        std::lock_guard lock(m_queueKeysMutex);
        if (const qint64 *user = m_queueKeys.object(hash))
            req.queueKey = "account " + std::to_string(*user);
    }
    return HttpServer::Lane::General;
}

HttpResponse Api::handle(const HttpRequest &req) {
    static const Route routes[] = {
        {"POST", "/login", false, &Api::login},
        {"POST", "/Login/register", false, &Api::registerUser},
        {"POST", "/Login/logout", true, &Api::logout},
        {"POST", "/Login/updateuserdescription", true, &Api::updateDescription},
        {"GET", "/FocusItem/getmydataV2", true, &Api::myData},
        {"GET", "/FocusItem", true, &Api::completedTodos},
        {"POST", "/FocusItem/list", true, &Api::createTodos},
        {"POST", "/FocusItem/setfocus", true, &Api::setFocus},
        {"PUT", "/FocusItem/updateindex", true, &Api::updateIndex},
        {"PUT", "/FocusItem/", true, &Api::updateTodo},
        {"DELETE", "/FocusItem/", true, &Api::deleteTodo},
        {"POST", "/Reward/points", true, &Api::addPoints},
        {"POST", "/Reward/points/deduct", true, &Api::deductPoints},
        {"POST", "/Reward", true, &Api::createRewardItem},
        {"DELETE", "/Reward/", true, &Api::deleteRewardItem},
        {"POST", "/Reward/pool", true, &Api::setRewardPool},
        {"POST", "/api/Tip", true, &Api::setTips},
        {"GET", "/api/Template", true, &Api::listTemplates},
        {"POST", "/api/Template", true, &Api::createTemplate},
        {"PUT", "/api/Template/reorder", true, &Api::reorderTemplates},
        {"PUT", "/api/Template/", true, &Api::updateTemplate},
        {"DELETE", "/api/Template/", true, &Api::deleteTemplate},
    };

    HttpResponse res;
    if (req.path == "/healthz" && req.method == "GET") {
        res.contentType = kJson;
        res.body = "{\"status\":\"ok\"}";
        return res;
    }
    // The update check of the application reads the version it may update to, and offers the
    // page that says how; both are public, like a static file host's.
    if (req.path == "/version" && req.method == "GET") {
        res.contentType = "text/plain; charset=utf-8";
        res.body = m_settings.publishedVersion + "\n";
        return res;
    }
    if (req.path == "/download" && req.method == "GET") {
        res.contentType = "text/html; charset=utf-8";
        res.body = downloadPage(m_settings.publishedVersion);
        return res;
    }
    const Route *route = nullptr;
    std::string_view id;
    for (const Route &r : routes) {
        if (req.method != r.method)
            continue;
        const std::string_view pattern = r.path;
        if (pattern.back() == '/') {
            const std::string_view path = req.path;
            if (path.size() > pattern.size() && path.substr(0, pattern.size()) == pattern &&
                std::all_of(path.begin() + ptrdiff_t(pattern.size()), path.end(),
                            [](char ch) { return ch >= '0' && ch <= '9'; })) {
                route = &r;
                id = path.substr(pattern.size());
                break;
            }
        } else if (req.path == pattern) {
            route = &r;
            break;
        }
    }

    try {
        if (!route)
            throw HttpError{404, "not found"};
        Call call{req, id};
        if (route->needsToken) {
            const auto token = authenticate(req);
            if (!token)
                throw HttpError{401, "missing, invalid or expired token"};
            call.userId = token->userId;
            call.dataVersion = token->dataVersion;
        }
        const HandlingAccount handling(call.userId);
        // Writes of an account may carry an Idempotency-Key; logging out and reads ignore it.
        const bool keyable = route->needsToken && req.method != "GET" && route->handler != &Api::logout;
        const std::optional<QByteArray> key = keyable ? idempotencyKey(req) : std::nullopt;
        if (!key) {
            (this->*route->handler)(call, res);
            return res;
        }
        const KeyedWrite keyed = m_storage.keyedWrite(
            call.userId, *key, requestFingerprint(req), nowMs(), [&]() -> std::optional<StoredAnswer> {
                // Run again when the storage retries the transaction on a fresh connection.
                res = HttpResponse{};
                try {
                    (this->*route->handler)(call, res);
                } catch (...) {
                    answerFailure(req, res);
                }
                // A refusal (4xx) would be given again to the same request, so it is kept; a
                // failure of the server (5xx) is not: the retry should run the write.
                if (res.status >= 500 || !res.sharedPrefix.isNull() || !res.headers.empty())
                    return std::nullopt;
                return StoredAnswer{res.status, res.contentType, res.body};
            });
        switch (keyed.outcome) {
        case KeyedWrite::Outcome::Ran:
        case KeyedWrite::Outcome::NotStored:
            break; // `res` is this request's own answer
        case KeyedWrite::Outcome::Replayed:
            res = HttpResponse{};
            res.status = keyed.answer.status;
            res.contentType = keyed.answer.contentType;
            res.body = keyed.answer.body;
            break;
        case KeyedWrite::Outcome::Mismatch:
            throw HttpError{422, "this Idempotency-Key was used for a different request"};
        }
    } catch (...) {
        answerFailure(req, res);
    }
    return res;
}

std::optional<TokenInfo> Api::authenticate(const HttpRequest &req) {
    const std::string header = req.header("authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), header.begin(),
                                                      [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return std::nullopt;
    const QString token = QString::fromLatin1(header.data() + prefix.size(), qsizetype(header.size() - prefix.size())).trimmed();
    if (token.isEmpty() || token.size() > 256)
        return std::nullopt;
    // No cache: a token deleted from the database, by logout or by hand, is refused at once.
    const QByteArray hash = tokens::hash(token);
    auto info = m_storage.token(hash, nowMs());
    if (info)
        rememberQueueKey(hash, info->userId);
    return info;
}

void Api::rememberQueueKey(const QByteArray &tokenHash, qint64 userId) {
    std::lock_guard lock(m_queueKeysMutex);
    if (const qint64 *known = m_queueKeys.object(tokenHash); known && *known == userId)
        return;
    m_queueKeys.insert(tokenHash, new qint64(userId));
}

namespace {
// The token of a bearer header, empty when there is none.
QString bearerToken(const std::string &header) {
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), header.begin(),
                                                      [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return {};
    const QString token = QString::fromLatin1(header.data() + prefix.size(), qsizetype(header.size() - prefix.size())).trimmed();
    return token.size() > 256 ? QString() : token;
}

// "…,"time":"<now>"}": what follows a bundle's cached head. To the millisecond, so that the
// answers of one millisecond can share one whole array.
std::string bundleTail() {
    const DateTime now = serverNow();
    char stamp[DateTime::kIsoBufferSize];
    const qsizetype length = DateTime::local(now.date(), now.microsOfDay() / 1000 * 1000).writeIso(stamp);
    std::string tail;
    tail.reserve(48);
    tail.append(",\"time\":\"");
    tail.append(stamp, size_t(length));
    tail.append("\"}");
    return tail;
}

// Whether the client takes a gzip body: "gzip" (or "x-gzip") named in Accept-Encoding with a
// weight above zero.
bool acceptsGzip(const HttpRequest &req) {
    const std::string accept = req.header("accept-encoding");
    std::string_view rest = accept;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t semicolon = item.find(';');
        std::string_view name = item.substr(0, semicolon);
        const auto trim = [](std::string_view v) {
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
                v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                v.remove_suffix(1);
            return v;
        };
        name = trim(name);
        const auto is = [](std::string_view a, std::string_view b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                       return std::tolower(static_cast<unsigned char>(x)) == y;
                   });
        };
        if (!is(name, "gzip") && !is(name, "x-gzip"))
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        std::string_view parameter = trim(item.substr(semicolon + 1));
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=')
            return true;
        const std::string weight(trim(parameter.substr(2)));
        char *end = nullptr;
        const double q = std::strtod(weight.c_str(), &end);
        return end != weight.c_str() && q > 0;
    }
    return false;
}

// A gzip answer: the cached start, the tail as a final stored block, and the trailer.
std::string gzipAnswer(const BundleCache::Gzip &gzip, const std::string &tail, bool withStart) {
    const auto length = quint16(tail.size()); // a tail is well under 64 KiB
    const quint32 crc = quint32(crc32_combine(
        gzip.crc, crc32(0, reinterpret_cast<const Bytef *>(tail.data()), uInt(tail.size())), z_off_t(tail.size())));
    const auto size = quint32(quint64(gzip.size) + tail.size());
    std::string out;
    out.reserve((withStart ? size_t(gzip.head.size()) : 0) + tail.size() + 16);
    if (withStart)
        out.append(gzip.head.constData(), size_t(gzip.head.size()));
    const char block[5] = {1, char(length & 0xff), char(length >> 8), char(~length & 0xff), char((~length >> 8) & 0xff)};
    out.append(block, sizeof block);
    out.append(tail);
    for (const quint32 v : {crc, size}) {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(char((v >> shift) & 0xff));
    }
    return out;
}

// The bundle answer: one shared array when the rendering is small enough to be kept whole,
// else the shared rendering and the tail in two parts; compressed when the client takes gzip
// and the compressed rendering is at hand.
void sendBundle(HttpResponse &res, BundleCache &cache, qint64 userId, qint64 day, qint64 version,
                const QByteArray &head, const std::optional<BundleCache::Gzip> &gzip = std::nullopt) {
    std::string tail = bundleTail();
    res.status = 200;
    res.contentType = kJson;
    res.headers.emplace_back("Vary", "Accept-Encoding");
    if (gzip) {
        res.headers.emplace_back("Content-Encoding", "gzip");
        // A small start is copied, so that the answer is one part and one write.
        const bool copy = gzip->head.size() <= BundleCache::kMaxWholeBytes;
        if (!copy)
            res.sharedPrefix = gzip->head;
        res.body = gzipAnswer(*gzip, tail, copy);
        return;
    }
    QByteArray whole = cache.findWhole(userId, day, version, tail);
    if (!whole.isNull()) {
        res.sharedPrefix = std::move(whole);
        return;
    }
    res.sharedPrefix = head;
    res.body = std::move(tail);
}
} // namespace

std::optional<HttpResponse> Api::quickAnswer(const HttpRequest &req) {
    if (req.method != "GET" || req.path != "/FocusItem/getmydataV2")
        return std::nullopt;
    // Eight digits, read by hand: Qt's format parser costs more than the rest of this path. Any
    // other form goes to the workers, which answer it the usual way.
    const std::string today = req.queryValue("TodayStr");
    if (today.size() != 8 || !std::all_of(today.begin(), today.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    const auto number = [&](size_t from, size_t count) {
        int n = 0;
        for (size_t i = from; i < from + count; ++i)
            n = n * 10 + (today[i] - '0');
        return n;
    };
    const QDate day(number(0, 4), number(4, 2), number(6, 2));
    const QString token = bearerToken(req.header("authorization"));
    if (!day.isValid() || token.isEmpty())
        return std::nullopt;
    const QByteArray hash = tokens::hash(token);
    std::optional<std::optional<TokenInfo>> info;
    try {
        info = m_storage.tokenIfQuick(hash, nowMs());
    } catch (...) {
        return std::nullopt; // the workers meet the failure and answer it
    }
    if (!info || !*info)
        return std::nullopt; // not now, or refused: the workers answer it the usual way
    const TokenInfo &t = **info;
    rememberQueueKey(hash, t.userId);
    QByteArray head = m_bundles.find(t.userId, day.toJulianDay(), t.dataVersion);
    if (head.isNull())
        return std::nullopt;
    std::optional<BundleCache::Gzip> gzip;
    if (acceptsGzip(req)) {
        // Compressing is the workers' job: this thread must not wait.
        gzip = m_bundles.findGzip(t.userId, day.toJulianDay(), t.dataVersion, false);
        if (!gzip && head.size() <= BundleCache::kMaxGzipBytes)
            return std::nullopt;
    }
    HttpResponse res;
    sendBundle(res, m_bundles, t.userId, day.toJulianDay(), t.dataVersion, head, gzip);
    return res;
}

// ---------------------------------------------------------------- accounts

void Api::registerUser(const Call &c, HttpResponse &res) {
    const QJsonObject body = bodyObject(c.req);
    const QString rawName = requiredText(body, L("Username"));
    const QString password = requiredText(body, L("Password"));
    // Sizes first: nothing below may cost in proportion to what a client sent.
    if (rawName.size() > names::kMaxNameLength || password.size() > names::kMaxPasswordLength)
        throw HttpError{400, "user name or password too long"};
    if (password.isEmpty())
        throw HttpError{400, "user name and password must not be empty"};
    if (password.toUcs4().size() < names::kMinNewPasswordLength)
        throw HttpError{400, "password must be at least 8 characters"};
    const QString name = names::normalized(rawName);
    if (const char *problem = names::problem(name))
        throw HttpError{400, problem};
    const quint64 addressKey = keyedHash("register", c.req.clientAddress);
    const qint64 now = nowMs();
    if (const qint64 wait = m_registrations.refusedFor(addressKey, now))
        throw Throttled{wait, "too many registrations from this address; try again later"};
    m_registrations.record(addressKey, now);
    const auto id = m_storage.createUser(name, passwords::hash(password), serverNow());
    if (!id)
        throw HttpError{409, "user name taken"};
    const auto user = m_storage.user(*id);
    if (!user)
        throw HttpError{500, "internal error"};
    sendUser(res, *user);
}

void Api::login(const Call &c, HttpResponse &res) {
    const QJsonObject body = bodyObject(c.req);
    const QString name = requiredText(body, L("Username"));
    const QString password = requiredText(body, L("Password"));
    if (name.size() > names::kMaxNameLength || password.size() > names::kMaxPasswordLength)
        throw HttpError{400, "user name or password too long"};
    // Failures count per (name, address) and per address: someone else's guesses lock out
    // neither the owner elsewhere nor other names, and one address cannot try names without end.
    const QByteArray address = QByteArray::fromStdString(c.req.clientAddress);
    const QByteArray nameUtf8 = name.toUtf8();
    const quint64 pairKey = keyedHash("login", nameUtf8, address);
    const quint64 addressKey = keyedHash("login-address", address);
    const quint64 knownKey = keyedHash("login-known", nameUtf8, address);
    const quint64 nameKey = keyedHash("login-name", nameUtf8);
    const qint64 now = nowMs();
    if (const qint64 wait = std::max(m_loginPairs.refusedFor(pairKey, now), m_loginAddresses.refusedFor(addressKey, now)))
        throw Throttled{wait, "too many failed logins; try again later"};
    // Guesses at one name from many addresses slow down, each wait longer than the last; a
    // source the owner has logged in from before is not slowed.
    const bool known = m_knownSources.count(knownKey, now) > 0;
    if (!known) {
        if (const qint64 wait = m_loginNames.refusedFor(nameKey, now))
            throw Throttled{wait, "too many failed logins for this name; try again later"};
    }
    // The exact name first, so accounts made before names were normalised keep their owners.
    auto stored = m_storage.credentials(name);
    if (!stored) {
        const QString normalized = names::normalized(name);
        if (normalized != name)
            stored = m_storage.credentials(normalized);
    }
    const bool ok = stored ? passwords::verify(stored->passwordHash, password)
                           : (passwords::verify(dummyPasswordHash(), password), false);
    if (!ok) {
        m_loginPairs.record(pairKey, nowMs());
        m_loginAddresses.record(addressKey, nowMs());
        if (!known)
            m_loginNames.recordFailure(nameKey, nowMs());
        throw HttpError{401, "wrong user name or password"};
    }
    m_loginPairs.clear(pairKey);
    if (!known)
        m_knownSources.record(knownKey, nowMs());
    const QString token = tokens::generate();
    m_storage.storeToken(tokens::hash(token), stored->userId, nowMs() + m_settings.tokenLifetimeMs);
    JsonWriter w;
    w.beginObject();
    w.key(L("token"));
    w.value(token);
    w.endObject();
    sendJson(res, 200, w.text());
}

void Api::logout(const Call &c, HttpResponse &res) {
    // The token was checked on the way in; a body, if any, is ignored.
    const std::string header = c.req.header("authorization");
    const QString token = QString::fromLatin1(header.data() + 7, qsizetype(header.size() - 7)).trimmed();
    if (!m_storage.deleteToken(tokens::hash(token)))
        throw HttpError{401, "missing, invalid or expired token"};
    res.status = 204;
}

void Api::updateDescription(const Call &c, HttpResponse &res) {
    const QJsonValue v = parseBody(c.req);
    if (!v.isString())
        throw HttpError{400, "expected a JSON string"};
    checkText(v.toString());
    const auto user = m_storage.setDescription(c.userId, v.toString());
    if (!user)
        throw HttpError{404, "not found"};
    sendUser(res, *user);
}

void Api::setTips(const Call &c, HttpResponse &res) {
    const QList<Tip> tips = jsonread::recordList<Tip>(bodyArray(c.req), L("tips"));
    if (tips.size() > limits::kListEntries)
        throw HttpError{422, "a list has more than 100 entries"};
    for (const Tip &t : tips) {
        checkText(t.content);
        checkText(t.confirmation);
    }
    const QList<Tip> stored = m_storage.setTips(c.userId, tips);
    JsonWriter w;
    w.beginArray();
    for (const Tip &t : stored)
        t.writeJson(w);
    w.endArray();
    sendJson(res, 200, w.text());
}

// ---------------------------------------------------------------- bundle and tasks

void Api::myData(const Call &c, HttpResponse &res) {
    const std::string today = c.req.queryValue("TodayStr");
    const QDate day = QDate::fromString(QString::fromStdString(today), QStringLiteral("yyyyMMdd"));
    if (today.size() != 8 || !day.isValid())
        throw HttpError{400, "TodayStr must be a date written as YYYYMMDD"};

    // The version came with the token; the cached rendering is shared, not copied, by the answer.
    QByteArray head = m_bundles.find(c.userId, day.toJulianDay(), c.dataVersion);
    qint64 version = c.dataVersion;
    if (head.isNull()) {
        auto [bundle, readVersion] = m_storage.bundle(c.userId, day);
        head = renderBundleHead(bundle);
        m_bundles.store(c.userId, day.toJulianDay(), readVersion, head);
        version = readVersion;
    }
    std::optional<BundleCache::Gzip> gzip;
    if (acceptsGzip(c.req))
        gzip = m_bundles.findGzip(c.userId, day.toJulianDay(), version, true);
    sendBundle(res, m_bundles, c.userId, day.toJulianDay(), version, head, gzip);
}

void Api::completedTodos(const Call &c, HttpResponse &res) {
    sendTodos(res, m_storage.completedTodos(c.userId));
}

void Api::createTodos(const Call &c, HttpResponse &res) {
    const QList<Todo> todos = jsonread::recordList<Todo>(bodyArray(c.req), L("items"));
    for (const Todo &t : todos)
        checkTodo(t);
    sendTodos(res, m_storage.createTodos(c.userId, todos, serverNow()));
}

void Api::updateTodo(const Call &c, HttpResponse &res) {
    const qint64 id = pathId(c.pathId);
    const Todo todo = Todo::fromJson(bodyObject(c.req));
    checkTodo(todo);
    if (!m_storage.updateTodo(c.userId, id, todo))
        throw HttpError{404, "no such task"};
    res.status = 204;
}

void Api::deleteTodo(const Call &c, HttpResponse &res) {
    if (!m_storage.deleteTodo(c.userId, pathId(c.pathId)))
        throw HttpError{404, "no such task"};
    res.status = 204;
}

void Api::setFocus(const Call &c, HttpResponse &res) {
    const qint64 id = wholeNumber(parseBody(c.req), "expected a task id as a JSON number");
    if (!m_storage.setFocus(c.userId, id, serverNow()))
        throw HttpError{404, "no such task"};
    res.status = 200;
}

void Api::updateIndex(const Call &c, HttpResponse &res) {
    const QJsonObject body = bodyObject(c.req);
    QList<QPair<qint64, qint64>> indices;
    indices.reserve(body.size());
    for (auto it = body.begin(); it != body.end(); ++it) {
        bool ok = false;
        const qint64 id = it.key().toLongLong(&ok);
        if (!ok)
            throw HttpError{400, "keys must be task ids"};
        indices.append({id, wholeNumber(it.value(), "indices must be whole numbers")});
    }
    if (!m_storage.updateIndices(c.userId, indices))
        throw HttpError{404, "no such task"};
    res.status = 204;
}

// ---------------------------------------------------------------- points and rewards

void Api::addPoints(const Call &c, HttpResponse &res) {
    const auto balance = m_storage.addPoints(c.userId, pointsAmount(c.req));
    if (!balance)
        throw HttpError{400, "balance would become too large"};
    sendText(res, std::to_string(*balance));
}

void Api::deductPoints(const Call &c, HttpResponse &res) {
    const auto balance = m_storage.deductPoints(c.userId, pointsAmount(c.req));
    if (!balance)
        throw HttpError{400, "insufficient points"};
    sendText(res, std::to_string(*balance));
}

void Api::createRewardItem(const Call &c, HttpResponse &res) {
    const RewardItem item = RewardItem::fromJson(bodyObject(c.req));
    checkText(item.name);
    sendJson(res, 201, m_storage.createRewardItem(c.userId, item).toJson());
}

void Api::deleteRewardItem(const Call &c, HttpResponse &res) {
    if (!m_storage.deleteRewardItem(c.userId, pathId(c.pathId)))
        throw HttpError{404, "no such reward"};
    res.status = 204;
}

void Api::setRewardPool(const Call &c, HttpResponse &res) {
    const RewardPool pool = RewardPool::fromJson(bodyObject(c.req));
    checkList(pool.rewards);
    sendJson(res, 200, m_storage.setRewardPool(c.userId, pool.rewards).toJson());
}

// ---------------------------------------------------------------- templates

void Api::listTemplates(const Call &c, HttpResponse &res) {
    JsonWriter w;
    w.beginArray();
    for (const TodoTemplate &t : m_storage.templates(c.userId))
        t.writeJson(w);
    w.endArray();
    sendJson(res, 200, w.text());
}

void Api::createTemplate(const Call &c, HttpResponse &res) {
    const TodoTemplate tpl = TodoTemplate::fromJson(bodyObject(c.req));
    checkTemplate(tpl);
    sendJson(res, 201, m_storage.createTemplate(c.userId, tpl).toJson());
}

void Api::updateTemplate(const Call &c, HttpResponse &res) {
    const qint64 id = pathId(c.pathId);
    const TodoTemplate tpl = TodoTemplate::fromJson(bodyObject(c.req));
    checkTemplate(tpl);
    if (!m_storage.updateTemplate(c.userId, id, tpl))
        throw HttpError{404, "no such template"};
    res.status = 204;
}

void Api::deleteTemplate(const Call &c, HttpResponse &res) {
    if (!m_storage.deleteTemplate(c.userId, pathId(c.pathId)))
        throw HttpError{404, "no such template"};
    res.status = 204;
}

void Api::reorderTemplates(const Call &c, HttpResponse &res) {
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const QJsonValue &v : bodyArray(c.req)) {
        const qint64 id = wholeNumber(v, "expected an array of template ids");
        if (seen.contains(id))
            throw HttpError{400, "a template id appears twice"};
        seen.insert(id);
        ids.append(id);
    }
    if (!m_storage.reorderTemplates(c.userId, ids))
        throw HttpError{404, "no such template"};
    res.status = 204;
}

} // namespace quillmere::server
