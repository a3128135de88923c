/*
 * Sends one HTTP request and awaits its complete answer as a coroutine. A ReplyGuard collects the
 * body and enforces the limits while the coroutine sleeps between its wake-ups. Once the reply has
 * finished, the outcome is sorted into a time limit, a size limit, a transport failure or an
 * answer. The body is kept as bytes and decoded only when text() is called.
 */
#include "http_exchange.h"

#include "reply_guard.h"
#include "support/app_error.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>


namespace quillmere {

QString HttpAnswer::text() const {
    // Takes the name with or without quotes: both charset=utf-8 and charset="utf-8"; capture
    // utf-8.
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const auto match = charsetPattern.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
        // A charset that the decoder does not know falls back to Latin-1, even for JSON.
        return QString::fromLatin1(body);
    }
    if (contentType.contains(QStringLiteral("json"), Qt::CaseInsensitive))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

// The request is taken by value so that its url and limits live in the coroutine's frame across
// each co_await.
QCoro::Task<HttpAnswer> exchange(QNetworkAccessManager &network, HttpRequest request) {
    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (request.bearerToken)
        req.setRawHeader("Authorization", "Bearer " + request.bearerToken->toUtf8());
    if (!request.idempotencyKey.isEmpty())
        req.setRawHeader("Idempotency-Key", request.idempotencyKey);
    if (request.jsonBody)
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));

    LaterPtr<QNetworkReply> reply;
    if (request.jsonBody)
        reply.reset(network.sendCustomRequest(req, request.method, *request.jsonBody));
    else
        reply.reset(network.sendCustomRequest(req, request.method));
    // Declared after the reply, so the guard is let go first on every way out.
    LaterPtr<ReplyGuard> guard(new ReplyGuard(reply.get(), request.limits.maxBody));
    guard->collectBody();
    guard->limitIdle(request.limits.idle);
    guard->limitTotal(request.limits.total);

    // The network manager deletes its replies when it goes (an application or a test closing
    // with a request under way): the coroutine may then resume once more with the reply gone.
    const QPointer<QNetworkReply> alive(reply.get());
    // A wake-up may mean only that headers or part of the body arrived, so both conditions are
    // tested again each time.
    while (alive && !reply->isFinished())
        co_await guard->nextActivity();
    const QString where = QStringLiteral(", uri=") + request.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    // The pointer must give up the reply without deleting it, or it would be deleted a second
    // time.
    if (!alive) {
        (void)reply.release(); // already deleted
        throw AppError::client(QStringLiteral("The request ended with its network") + where);
    }
    // Comes before the failure checks because it drains bytes still unread, and that can itself
    // push the body over the limit and set TooLarge.
    QByteArray body = guard->takeBody();

    // The guard's failures are tested before the reply's own error: the guard aborts the reply,
    // which would otherwise look like a transport failure.
    if (guard->failure() == ReplyGuard::Failure::TimedOut)
        throw AppError::timeout(QStringLiteral("No answer in time") + where);
    if (guard->failure() == ReplyGuard::Failure::TooLarge)
        throw AppError::client(QStringLiteral("The answer is larger than %1 bytes").arg(request.limits.maxBody) + where);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 also sets an error on the reply but has a status, so it is returned as an answer. A
    // closed connection throws even with a status, as the body may be cut short.
    if (!status.isValid() || reply->error() == QNetworkReply::RemoteHostClosedError)
        throw AppError::client(reply->errorString() + where);
    HttpAnswer answer;
    answer.status = status.toInt();
    answer.body = std::move(body);
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    co_return answer;
}

} // namespace quillmere
