/*
 * Turns typed calls into HTTP requests to the task server, and the answers into models or
 * AppErrors. A typed operation builds its path and body, awaits send(), judges the status and then
 * decodes the body. send() is where the address check, token, idempotency key, limits and the two
 * handlers come together. The pending key in m_nextKey is shared by the whole client: KeyScope or
 * request() sets it and send() empties it before its first wait, so nothing may start another
 * request in between.
 */
#include "task_server_client.h"

#include "http_exchange.h"
#include "models/bundle_text.h"
#include "models/json_read.h"
#include "request_bodies.h"
#include "settings/installation_config.h"
#include "support/app_error.h"
#include "support/console.h"
#include "support/json_writer.h"

#include <QJsonArray>

#include <utility>

namespace quillmere {

using namespace jsonread;

namespace {

QByteArray utf8(const HttpAnswer &answer) {
    // Decoded by the answer's charset, then handed to the JSON reader as UTF-8.
    return answer.text().toUtf8();
}

QByteArray credentials(const QString &name, const QString &password) {
    JsonWriter w;
    w.beginObject();
    w.key(QLatin1StringView("Username"));
    w.value(name);
    w.key(QLatin1StringView("Password"));
    w.value(password);
    w.endObject();
    return w.take();
}

// A balance answer is the plain decimal text of an integer, nothing else.
qint64 readBalance(const HttpAnswer &answer) {
    const QString text = answer.text().trimmed();
    bool ok = false;
    // toLongLong must consume the whole text: "120" followed by a line break is trimmed and gives
    // 120, while "12.5", an empty answer or a number beyond 64 bits clears ok and throws. The
    // message quotes at most 80 characters, so a long error page does not flood it.
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw AppError::format(QStringLiteral("Invalid radix-10 number (at character 1)\n") + text.left(80));
    return value;
}

// Demands one exact status, not the whole success range: a 200 where 204 is expected throws as
// well. Callers run it before decoding, so the body of a refusal is never parsed as a record.
void expect(const HttpAnswer &answer, int status, const char *message) {
    if (answer.status != status)
        throw AppError::refused(answer.status, QString::fromLatin1(message));
}

// Refusals with a reason of their own (the account's size limits, throttling, a busy server)
// reach the caller as errors even from requests that otherwise answer yes or no, so the user
// hears the reason rather than "wrong password" or "network".
void throwIfRefusedWithReason(const HttpAnswer &answer, const char *message) {
    // 503 is also one of the unreachable statuses. Where both checks run, this one throws it
    // first; 502 and 504 pass through here and are left to throwIfUnreachable.
    switch (answer.status) {
    case 413:
    case 422:
    case 429:
    case 503:
        throw AppError::refused(answer.status, QString::fromLatin1(message));
    default:
        break;
    }
}

// A gateway's answer for a server it could not reach: thrown, so a write kept for later can
// tell it from a refusal.
void throwIfUnreachable(const HttpAnswer &answer, const char *message) {
    // Throwing here keeps a 502, 503 or 504 out of the yes-or-no result: a false from the template
    // functions then means that the request was answered and not accepted.
    if (TaskServerClient::isUnreachableStatus(answer.status))
        throw AppError::refused(answer.status, QString::fromLatin1(message));
}

} // namespace

// The network manager is kept as a plain pointer and dereferenced for each request, so it must be
// non-null and outlive the client's requests. The token source is stored rather than its result,
// so a token that changes later is picked up by the next request.
TaskServerClient::TaskServerClient(QNetworkAccessManager *network, QUrl baseUrl, TokenSource token)
    : m_network(network), m_baseUrl(std::move(baseUrl)), m_token(std::move(token)) {}

bool TaskServerClient::baseUrlIsSafe() const { return isSafeForCredentials(m_baseUrl); }

// An invalid date formats to an empty string, which would leave the TodayStr parameter without a
// value.
QString TaskServerClient::todayStr(QDate date) { return date.toString(QStringLiteral("yyyyMMdd")); }

// The arguments are taken by value because the coroutine frame must hold them across the wait,
// when the caller's own variables may be gone.
QCoro::Task<HttpAnswer> TaskServerClient::send(QByteArray method, QString pathAndQuery, std::optional<QByteArray> body,
                                               bool authorized, std::optional<QString> token) {
    // Taken first, so that it belongs to this request only, sent or not.
    const QByteArray key = std::exchange(m_nextKey, QString()).toUtf8();
    // This runs before the token source is asked and before anything reaches the network. The
    // throw also skips the outcome handler, since a request that was never sent says nothing about
    // whether the server can be reached.
    if (!baseUrlIsSafe())
        throw AppError::client(QStringLiteral("Refusing to send requests to ") + m_baseUrl.toString() +
                               QStringLiteral(" over plain HTTP; use https:// or a loopback address"));
    HttpRequest request;
    request.method = std::move(method);
    // The two parts are joined as text, so a path in the base address survives: a base ending in
    // "/app" gives "/app/FocusItem", where resolving a relative URL with a leading slash would
    // drop "/app". The base should therefore have no slash at its end.
    request.url = QUrl(m_baseUrl.toString() + pathAndQuery);
    // A token passed in wins over the token source, which is not called then; without either, the
    // token is an empty string. For an unauthorized request the field is left untouched.
    if (authorized)
        request.bearerToken = token ? *token : m_token ? m_token() : QString();
    // Copied before the request is moved away. The 401 handling needs the token that was really
    // sent, because the source may return a newer one by the time the answer arrives.
    const std::optional<QString> sentToken = request.bearerToken;
    request.jsonBody = std::move(body);
    request.limits = m_limits;
    request.idempotencyKey = key;
    // The copy in the frame lets a request report to the handler that was set when it started,
    // even if setOutcomeHandler() is called during the wait. The refused-token handler is read
    // from the client after the wait, so the client must still exist then.
    const OutcomeHandler onOutcome = m_onOutcome;
    HttpAnswer answer;
    try {
        answer = co_await exchange(*m_network, std::move(request));
    } catch (const AppError &error) {
        // Only transport failures and time limits count as not reaching the server. Other error
        // kinds are passed on without a report, and the caller gets the exception either way.
        if (onOutcome && (error.kind() == AppError::Kind::ClientException ||
                          error.kind() == AppError::Kind::TimeoutException))
            onOutcome(false);
        throw;
    }
    // An answer is judged by its status: 500 reports true because the server itself spoke, 502
    // reports false. The answer is still returned in both cases, so the operation can apply its
    // own checks.
    if (onOutcome)
        onOutcome(!isUnreachableStatus(answer.status));
    // A refused token ends its session before the operation goes on with its own handling.
    if (answer.status == 401 && sentToken && m_onRefusedToken)
        m_onRefusedToken(*sentToken);
    co_return answer;
}

QCoro::Task<HttpAnswer> TaskServerClient::request(QByteArray method, QString pathAndQuery,
                                                  std::optional<QByteArray> body, QString idempotencyKey) {
    // send() runs to its first wait as soon as it is called and takes the key there, so the key
    // set here cannot reach another request. An empty key also replaces one left pending.
    m_nextKey = std::move(idempotencyKey);
    co_return co_await send(std::move(method), std::move(pathAndQuery), std::move(body));
}

QCoro::Task<MyDataResponse> TaskServerClient::getMyData(QDate today) {
    const HttpAnswer answer =
        co_await send("GET", QStringLiteral("/FocusItem/getmydataV2?TodayStr=") + todayStr(today), std::nullopt);
    expect(answer, 200, "Failed to load data");
    const QByteArray text = utf8(answer);
    // Ordinary bundle text is read without a JSON tree; anything else goes the usual way,
    // which gives the errors.
    if (auto bundle = bundletext::read(text))
        co_return std::move(*bundle);
    // Text that does not decode to an object throws here, outside the try block, and so without
    // the console line below. That line covers only objects whose fields do not fit.
    const QJsonObject object = decodeObject(text);
    try {
        co_return MyDataResponse::fromJsonStrict(object);
    } catch (const AppError &error) {
        // An unreadable bundle is a failed fetch, not an empty account.
        console(QStringLiteral("Error parsing MyDataResponse: ") + error.toString());
        throw;
    }
}

QCoro::Task<QList<Todo>> TaskServerClient::createTodo(QList<Todo> todos) {
    const HttpAnswer answer = co_await send("POST", QStringLiteral("/FocusItem/list"), requestbody::records(todos));
    expect(answer, 200, "Failed to create todo");
    co_return recordList<Todo>(decodeArray(utf8(answer)), QLatin1StringView("items"));
}

QCoro::Task<> TaskServerClient::updateTodo(Todo todo) {
    const HttpAnswer answer = co_await send(
        "PUT", QStringLiteral("/FocusItem/") + QString::number(todo.id.value_or(0)), todo.toJson());
    expect(answer, 204, "Failed to update todo");
}

QCoro::Task<> TaskServerClient::deleteTodo(qint64 id) {
    const HttpAnswer answer = co_await send("DELETE", QStringLiteral("/FocusItem/") + QString::number(id), std::nullopt);
    expect(answer, 204, "Failed to delete todo");
}

QCoro::Task<> TaskServerClient::setFocusTodo(qint64 id) {
    // The body is the bare number, which is valid JSON on its own: id 42 is sent as the two
    // characters 42.
    const HttpAnswer answer = co_await send("POST", QStringLiteral("/FocusItem/setfocus"), QByteArray::number(id));
    expect(answer, 200, "Failed to set focus todo");
}

QCoro::Task<> TaskServerClient::updateIndex(QMap<qint64, qint64> indices) {
    const HttpAnswer answer =
        co_await send("PUT", QStringLiteral("/FocusItem/updateindex"), requestbody::indices(indices));
    expect(answer, 204, "Failed to update indices");
}

QCoro::Task<QList<Todo>> TaskServerClient::getCompletedTodos() {
    const HttpAnswer answer = co_await send("GET", QStringLiteral("/FocusItem"), std::nullopt);
    // An empty list would read as "nothing done": a refusal is a failure to load.
    expect(answer, 200, "Failed to load completed todos");
    co_return recordList<Todo>(decodeArray(utf8(answer)), QLatin1StringView("items"));
}

QCoro::Task<std::optional<QString>> TaskServerClient::login(QString name, QString password) {
    const HttpAnswer answer = co_await send("POST", QStringLiteral("/login"), credentials(name, password), false);
    // Must come before the status test below, which would turn 429 and the like into a plain
    // nullopt. Statuses outside that group, such as 401 or 500, do end as nullopt.
    throwIfRefusedWithReason(answer, "Login refused for now");
    if (answer.status != 200)
        co_return std::nullopt;
    co_return reqString(decodeObject(utf8(answer)), QLatin1StringView("token"));
}

QCoro::Task<bool> TaskServerClient::registerUser(QString name, QString password) {
    const HttpAnswer answer =
        co_await send("POST", QStringLiteral("/Login/register"), credentials(name, password), false);
    throwIfRefusedWithReason(answer, "Registration refused for now");
    co_return answer.status == 200;
}

QCoro::Task<> TaskServerClient::revokeToken(QString token) {
    // The token is passed explicitly, so the one being revoked is sent even if the token source
    // already returns another or none. The status is not examined here, but a transport failure
    // still throws.
    co_await send("POST", QStringLiteral("/Login/logout"), std::nullopt, true, token);
}

QCoro::Task<std::optional<User>> TaskServerClient::updateUserDescription(QString description) {
    const HttpAnswer answer =
        co_await send("POST", QStringLiteral("/Login/updateuserdescription"), requestbody::string(description));
    if (answer.status != 200)
        co_return std::nullopt;
    co_return User::fromJson(decodeObject(utf8(answer)));
}

QCoro::Task<qint64> TaskServerClient::addPoints(qint64 points) {
    const HttpAnswer answer = co_await send("POST", QStringLiteral("/Reward/points"), QByteArray::number(points));
    expect(answer, 200, "Failed to add points");
    co_return readBalance(answer);
}

QCoro::Task<qint64> TaskServerClient::deductPoints(qint64 points) {
    const HttpAnswer answer =
        co_await send("POST", QStringLiteral("/Reward/points/deduct"), QByteArray::number(points));
    // Tested ahead of expect(), which would otherwise report a 400 with the general message and
    // hide that the balance was too low.
    if (answer.status == 400)
        throw AppError::exception(QStringLiteral("Insufficient points"));
    expect(answer, 200, "Failed to deduct points");
    co_return readBalance(answer);
}

QCoro::Task<RewardItem> TaskServerClient::createRewardItem(QString name) {
    const HttpAnswer answer = co_await send("POST", QStringLiteral("/Reward"), requestbody::rewardItem(name));
    // Creation is confirmed by 201, so a 200 counts as a failure here, unlike in createTodo().
    expect(answer, 201, "Failed to create reward item");
    co_return RewardItem::fromJson(decodeObject(utf8(answer)));
}

QCoro::Task<> TaskServerClient::deleteRewardItem(qint64 id) {
    const HttpAnswer answer = co_await send("DELETE", QStringLiteral("/Reward/") + QString::number(id), std::nullopt);
    expect(answer, 204, "Failed to delete reward item");
}

QCoro::Task<RewardPool> TaskServerClient::createOrUpdateRewardPool(QStringList rewards) {
    const HttpAnswer answer = co_await send("POST", QStringLiteral("/Reward/pool"), requestbody::pool(rewards));
    expect(answer, 200, "Failed to create or update reward pool");
    co_return RewardPool::fromJson(decodeObject(utf8(answer)));
}

QCoro::Task<QList<Tip>> TaskServerClient::setTips(QList<Tip> tips) {
    const HttpAnswer answer = co_await send("POST", QStringLiteral("/api/Tip"), requestbody::records(tips));
    expect(answer, 200, "Failed to set tips");
    co_return recordList<Tip>(decodeArray(utf8(answer)), QLatin1StringView("tips"));
}

QCoro::Task<std::optional<QList<TodoTemplate>>> TaskServerClient::loadTemplates() {
    const HttpAnswer answer = co_await send("GET", QStringLiteral("/api/Template"), std::nullopt);
    // A refusal gives nullopt and an account without templates gives an empty list, so the caller
    // can keep what it has in the first case.
    if (answer.status != 200)
        co_return std::nullopt;
    co_return recordList<TodoTemplate>(decodeArray(utf8(answer)), QLatin1StringView("templates"));
}

QCoro::Task<bool> TaskServerClient::addTemplate(TodoTemplate tmpl) {
    const HttpAnswer answer = co_await send("POST", QStringLiteral("/api/Template"), tmpl.toJson());
    // Both checks must precede the comparison. For example, 422 throws in the first, 504 in the
    // second, and a 400 passes both and returns false.
    throwIfRefusedWithReason(answer, "Failed to add template");
    throwIfUnreachable(answer, "Failed to add template");
    co_return answer.status == 201;
}

QCoro::Task<bool> TaskServerClient::updateTemplate(qint64 id, TodoTemplate tmpl) {
    const HttpAnswer answer =
        co_await send("PUT", QStringLiteral("/api/Template/") + QString::number(id), tmpl.toJson());
    throwIfRefusedWithReason(answer, "Failed to update template");
    throwIfUnreachable(answer, "Failed to update template");
    co_return answer.status == 204;
}

QCoro::Task<bool> TaskServerClient::deleteTemplate(qint64 id) {
    const HttpAnswer answer =
        co_await send("DELETE", QStringLiteral("/api/Template/") + QString::number(id), std::nullopt);
    // The check for refusals with a reason is not made here, so 413, 422 and 429 return false; 503
    // still throws because it is also an unreachable status.
    throwIfUnreachable(answer, "Failed to delete template");
    co_return answer.status == 204;
}

QCoro::Task<bool> TaskServerClient::reorderTemplates(QList<qint64> ids) {
    // The ids are sent in list order, so their positions carry the new arrangement. Statuses are
    // treated as in deleteTemplate().
    const HttpAnswer answer = co_await send("PUT", QStringLiteral("/api/Template/reorder"), requestbody::ids(ids));
    throwIfUnreachable(answer, "Failed to reorder templates");
    co_return answer.status == 204;
}

} // namespace quillmere
