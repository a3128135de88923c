#pragma once

#include "credentials.h"
#include "storage.h"

#include <QByteArray>
#include <QHash>

#include <functional>
#include <mutex>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace quillmere::server {

// Largest request body accepted; larger ones get 413 before any handler runs.
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;
// The largest amount of points one request may add or take.
inline constexpr qint64 kMaxPointsPerRequest = 1'000'000'000LL;

// The HTTP interface: parses and checks requests, asks the storage, writes answers.
class Api {
public:
    struct Settings {
        qint64 tokenLifetimeMs = 30LL * 24 * 3600 * 1000;
        int loginMaxFailures = 5;
        qint64 loginWindowMs = 15 * 60 * 1000;
    };

    Api(Storage &storage, Settings settings);

    // Registers every route and the error answers on the server.
    void install(httplib::Server &server);

private:
    using Request = httplib::Request;
    using Response = httplib::Response;
    using Handler = std::function<void(const Request &, Response &, qint64 userId)>;

    // Wraps a handler: checks the bearer token and turns errors into JSON answers.
    std::function<void(const Request &, Response &)> authed(Handler handler);
    std::function<void(const Request &, Response &)> open(std::function<void(const Request &, Response &)> handler);
    std::optional<qint64> authenticate(const Request &req);

    void registerUser(const Request &req, Response &res);
    void login(const Request &req, Response &res);
    void updateDescription(const Request &req, Response &res, qint64 userId);
    void myData(const Request &req, Response &res, qint64 userId);
    void completedTodos(const Request &req, Response &res, qint64 userId);
    void createTodos(const Request &req, Response &res, qint64 userId);
    void updateTodo(const Request &req, Response &res, qint64 userId);
    void deleteTodo(const Request &req, Response &res, qint64 userId);
    void setFocus(const Request &req, Response &res, qint64 userId);
    void updateIndex(const Request &req, Response &res, qint64 userId);
    void addPoints(const Request &req, Response &res, qint64 userId);
    void deductPoints(const Request &req, Response &res, qint64 userId);
    void createRewardItem(const Request &req, Response &res, qint64 userId);
    void deleteRewardItem(const Request &req, Response &res, qint64 userId);
    void setRewardPool(const Request &req, Response &res, qint64 userId);
    void setTips(const Request &req, Response &res, qint64 userId);
    void listTemplates(const Request &req, Response &res, qint64 userId);
    void createTemplate(const Request &req, Response &res, qint64 userId);
    void updateTemplate(const Request &req, Response &res, qint64 userId);
    void deleteTemplate(const Request &req, Response &res, qint64 userId);
    void reorderTemplates(const Request &req, Response &res, qint64 userId);

    Storage &m_storage;
    const Settings m_settings;
    LoginThrottle m_throttle;

    // Tokens are never revoked before they expire, so a verified one can be remembered.
    std::mutex m_tokenMutex;
    QHash<QByteArray, TokenInfo> m_tokens;

    // Rendered bundles (without "time") per user and day, valid while the account's data
    // version is unchanged. The version lives in the database, so several server processes
    // sharing one database stay correct.
    struct CachedBundle {
        qint64 version = -1;
        QByteArray json;
    };
    std::mutex m_bundleMutex;
    QHash<QPair<qint64, qint64>, CachedBundle> m_bundles;
};

} // namespace quillmere::server
