#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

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

// How long an exchange may take and how much it may bring. The defaults are far above any real
// account (10,000 tasks are about 4 MB) and a server that answers at all.
struct HttpLimits {
    std::chrono::milliseconds idle{20000};   // no byte sent or received for this long
    std::chrono::milliseconds total{120000}; // the whole exchange
    qint64 maxBody = 64LL * 1024 * 1024;
};

struct HttpRequest {
    QByteArray method; // GET, POST, PUT, DELETE
    QUrl url;
    std::optional<QString> bearerToken; // sent as "Authorization: Bearer …" when set
    std::optional<QByteArray> jsonBody; // sent with "Content-Type: application/json; charset=utf-8"
    QByteArray idempotencyKey;          // sent as "Idempotency-Key: …" when not empty
    HttpLimits limits;
};

// Sends the request and awaits the whole answer. Any status counts as an answer; a transport
// failure (refused, reset, no network, TLS) or an answer over the size limit throws AppError
// (ClientException), a time limit that ran out TimeoutException. Redirects are not followed, so
// a token never travels to an address that was not configured.
QCoro::Task<HttpAnswer> exchange(QNetworkAccessManager &network, HttpRequest request);

} // namespace quillmere
