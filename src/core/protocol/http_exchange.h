#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace quillmere {

// One finished HTTP exchange: the status and the body decoded as text by the answer's charset.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QString contentType;

    // The body as text: the charset the Content-Type names; JSON without one is UTF-8 (its only
    // encoding), other types without one are Latin-1.
    QString text() const;
};

struct HttpRequest {
    QByteArray method; // GET, POST, PUT, DELETE
    QUrl url;
    std::optional<QString> bearerToken; // sent as "Authorization: Bearer …" when set
    std::optional<QByteArray> jsonBody; // sent with "Content-Type: application/json; charset=utf-8"
};

// Sends the request and awaits the whole answer. Any status counts as an answer; a transport
// failure (refused, reset, no network, TLS) throws AppError (ClientException). Redirects are not
// followed, so a token never travels to an address that was not configured.
QCoro::Task<HttpAnswer> exchange(QNetworkAccessManager &network, HttpRequest request);

} // namespace quillmere
