#include "http_exchange.h"

#include "support/app_error.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>

#include <memory>

namespace quillmere {

QString HttpAnswer::text() const {
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const auto match = charsetPattern.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
        return QString::fromLatin1(body);
    }
    if (contentType.contains(QStringLiteral("json"), Qt::CaseInsensitive))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

QCoro::Task<HttpAnswer> exchange(QNetworkAccessManager &network, HttpRequest request) {
    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (request.bearerToken)
        req.setRawHeader("Authorization", "Bearer " + request.bearerToken->toUtf8());
    if (request.jsonBody)
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));

    std::unique_ptr<QNetworkReply> reply;
    if (request.jsonBody)
        reply.reset(network.sendCustomRequest(req, request.method, *request.jsonBody));
    else
        reply.reset(network.sendCustomRequest(req, request.method));

    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw AppError::client(reply->errorString() + QStringLiteral(", uri=") +
                               request.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    HttpAnswer answer;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    co_return answer;
}

} // namespace quillmere
