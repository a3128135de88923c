#pragma once

#include "models/my_data_response.h"
#include "protocol/http_exchange.h"

#include <QCoroTask>
#include <QDate>
#include <QMap>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace quillmere {


// Every request to the task server, one function each. Functions throw AppError: a wrong status
// carries the request's fixed message ("Failed to load data" …), a transport failure is a
// ClientException, an answer of the wrong shape a FormatException or TypeError. The stores
// catch and log; see each store for which failures reach the screens.
class TaskServerClient {
public:
    using TokenSource = std::function<QString()>;
    // Told when the server refuses the token a request carried (status 401).
    using RefusedTokenHandler = std::function<void(const QString &token)>;

    // Told after every request whether the server answered it (false: no connection, a time
    // limit, or 502/503/504 from a proxy in front of a server that is down).
    using OutcomeHandler = std::function<void(bool reached)>;

    TaskServerClient(QNetworkAccessManager *network, QUrl baseUrl, TokenSource token);

    // While it lives, the next request sent carries `key` as its Idempotency-Key. Requests start
    // at once (coroutines run to their first wait), so the key goes to the call made inside the
    // scope: `{ KeyScope k(client, key); co_await client.updateTodo(t); }`.
    class KeyScope {
    public:
        KeyScope(TaskServerClient &client, QString key) : m_client(client) { m_client.m_nextKey = std::move(key); }
        ~KeyScope() { m_client.m_nextKey.clear(); }
        KeyScope(const KeyScope &) = delete;
        KeyScope &operator=(const KeyScope &) = delete;

    private:
        TaskServerClient &m_client;
    };
    // Calls `call` (which starts one request of this client) with `key` for that request.
    template <typename Call>
    auto withKey(QString key, Call &&call) {
        KeyScope scope(*this, std::move(key));
        return call();
    }
    void setOutcomeHandler(OutcomeHandler handler) { m_onOutcome = std::move(handler); }
    // Whether an answer with `status` means the server itself was out of reach.
    static bool isUnreachableStatus(int status) { return status == 502 || status == 503 || status == 504; }
    // One request as it is, for changes replayed from the outbox: any status is an answer;
    // transport failures and limits throw as for every request.
    QCoro::Task<HttpAnswer> request(QByteArray method, QString pathAndQuery, std::optional<QByteArray> body,
                                    QString idempotencyKey);

    QUrl baseUrl() const { return m_baseUrl; }
    void setRefusedTokenHandler(RefusedTokenHandler handler) { m_onRefusedToken = std::move(handler); }
    // Time and size limits of every request (tests shorten them).
    void setLimits(const HttpLimits &limits) { m_limits = limits; }
    const HttpLimits &limits() const { return m_limits; }
    // False for a plain-HTTP address off this machine: nothing is sent there.
    bool baseUrlIsSafe() const;

    // The local date as eight digits, e.g. 20261214.
    static QString todayStr(QDate date);

    QCoro::Task<MyDataResponse> getMyData(QDate today);
    QCoro::Task<QList<Todo>> createTodo(QList<Todo> todos);
    QCoro::Task<> updateTodo(Todo todo);
    QCoro::Task<> deleteTodo(qint64 id);
    QCoro::Task<> setFocusTodo(qint64 id);
    QCoro::Task<> updateIndex(QMap<qint64, qint64> indices);
    // Any status but 200 gives an empty list.
    QCoro::Task<QList<Todo>> getCompletedTodos();

    // None when the server refuses; throws when the answer holds no "token" text, and when the
    // server refuses with a reason (413, 422, 429, 503: AppError::status() tells which).
    QCoro::Task<std::optional<QString>> login(QString name, QString password);
    QCoro::Task<bool> registerUser(QString name, QString password);
    // Asks the server to forget `token` (POST /Login/logout). Any answer is accepted: a server
    // without the route answers 404 and the session is over on this side anyway.
    QCoro::Task<> revokeToken(QString token);
    // None when the server refuses.
    QCoro::Task<std::optional<User>> updateUserDescription(QString description);

    QCoro::Task<qint64> addPoints(qint64 points);
    // Status 400 throws "Insufficient points".
    QCoro::Task<qint64> deductPoints(qint64 points);
    QCoro::Task<RewardItem> createRewardItem(QString name);
    QCoro::Task<> deleteRewardItem(qint64 id);
    QCoro::Task<RewardPool> createOrUpdateRewardPool(QStringList rewards);
    QCoro::Task<QList<Tip>> setTips(QList<Tip> tips);

    // None on any status but 200.
    QCoro::Task<std::optional<QList<TodoTemplate>>> loadTemplates();
    // True when the server answered the expected status (201, 204, 204, 204); add and update
    // throw for a refusal with a reason (413, 422, 429, 503), all four for a server out of reach
    // behind a gateway (502, 503, 504).
    QCoro::Task<bool> addTemplate(TodoTemplate tmpl);
    QCoro::Task<bool> updateTemplate(qint64 id, TodoTemplate tmpl);
    QCoro::Task<bool> deleteTemplate(qint64 id);
    QCoro::Task<bool> reorderTemplates(QList<qint64> ids);

private:
    QCoro::Task<HttpAnswer> send(QByteArray method, QString pathAndQuery, std::optional<QByteArray> body,
                                 bool authorized = true, std::optional<QString> token = std::nullopt);

    QNetworkAccessManager *m_network;
    QUrl m_baseUrl;
    TokenSource m_token;
    RefusedTokenHandler m_onRefusedToken;
    OutcomeHandler m_onOutcome;
    QString m_nextKey;
    HttpLimits m_limits;
};

} // namespace quillmere
