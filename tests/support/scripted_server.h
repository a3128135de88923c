#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class QTcpSocket;

namespace quillmere::test {

// A small HTTP/1.1 server on a free loopback port that answers from a script, for what a real
// server will not do (odd statuses, malformed answers, slow or streamed bodies). It records
// every request it receives.
class ScriptedServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        // Pieces written one after another with `pieceDelayMs` between them (streamed answers).
        QList<QByteArray> pieces;
        int headDelayMs = 0;
        int pieceDelayMs = 0;
        bool closeWithoutAnswer = false;
        bool neverAnswer = false; // keeps the connection open and silent
        // An answer that does not end by itself: after `body` (its beginning), `endlessPiece` is
        // written again and again, as fast as the client takes it, until `endlessUpTo` bytes
        // were taken (the answer then ends properly) or the client goes. Chunked, unless
        // `declaredLength` gives a Content-Length instead.
        QByteArray endlessPiece;
        qint64 endlessUpTo = 0;
        qint64 declaredLength = -1;
    };

    // Decides the answer for a request; the default answers from the queue, then 404.
    using Handler = std::function<Response(const Request &)>;

    explicit ScriptedServer(QObject *parent = nullptr);
    ~ScriptedServer() override;

    QUrl url() const;
    void enqueue(Response response) { m_queue.append(std::move(response)); }
    void enqueue(int status, QByteArray body, QByteArray contentType = "application/json; charset=utf-8");
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Bytes of answers that clients' sockets took so far (what a client could have read).
    qint64 bytesTaken() const { return m_bytesTaken; }

    // A loopback address where nothing listens (connections are refused).
    static QUrl refusingUrl();
    // One event of a streamed chat answer carrying `content`, with its blank line.
    static QByteArray chatStreamEvent(const QString &content);

private:
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    void sendEndless(QTcpSocket *socket, const Response &response);

    QTcpServer m_server;
    QList<Response> m_queue;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    std::atomic<qint64> m_bytesTaken = 0;
    std::vector<std::thread> m_senders;
    QList<int> m_senderFds;
};

} // namespace quillmere::test
