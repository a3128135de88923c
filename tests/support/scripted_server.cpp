/*
 * Answers HTTP requests on a loopback port from a handler or a queue, over plain sockets so that a
 * test controls the bytes, the timing and how a connection ends. Incoming bytes gather per socket
 * in m_buffers until onReadyRead can cut out a whole request, which it records and passes to
 * answer(). That picks a response and writes it at once, after a delay or in timed pieces, all on
 * the event loop. Endless answers instead get a thread and a duplicated descriptor each from
 * sendEndless; these threads share the atomic m_bytesTaken and are joined in the destructor.
 */
#include "scripted_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmere::test {

namespace {
// An unlisted code still gets a phrase, so 503 goes out as "HTTP/1.1 503 Status"; clients go by
// the number.
QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}
} // namespace

ScriptedServer::ScriptedServer(QObject *parent) : QObject(parent) {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The buffer is keyed by the socket's address, which a later socket may reuse, so
                // it must go with the socket.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

// Shutdown comes first to free senders waiting in poll or send, then join, since the threads use
// m_bytesTaken and their descriptors. Closing before the join could let a running thread write to
// a reused descriptor number.
ScriptedServer::~ScriptedServer() {
    for (const int fd : m_senderFds)
        ::shutdown(fd, SHUT_RDWR); // ends a blocked write
    for (std::thread &sender : m_senders)
        sender.join();
    for (const int fd : m_senderFds)
        ::close(fd);
}

QUrl ScriptedServer::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

void ScriptedServer::enqueue(int status, QByteArray body, QByteArray contentType) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    enqueue(std::move(r));
}

QUrl ScriptedServer::refusingUrl() {
    QTcpServer probe;
    // Port 0 makes the system pick a free port; once closed, it refuses connections as long as
    // nothing else binds it.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

void ScriptedServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    // One read may hold part of a request or several, so whole ones are taken until the rest is
    // incomplete; that rest stays buffered for the next readyRead.
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // With the blank line found at 40 and a Content-Length of 5, the request needs 40 + 4 + 5
        // = 49 bytes. Without the header the body is taken as empty.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        m_requests.append(request);
        answer(socket, request);
    }
}

void ScriptedServer::answer(QTcpSocket *socket, const Request &request) {
    Response response;
    if (m_handler) {
        response = m_handler(request);
    } else if (!m_queue.isEmpty()) {
        response = m_queue.takeFirst();
    } else {
        response.status = 404;
        response.body = R"({"error":"not scripted"})";
    }
    if (response.closeWithoutAnswer) {
        socket->abort();
        return;
    }
    if (response.neverAnswer)
        return;
    // The client may leave during headDelayMs and the socket be deleted, which the guard turns
    // into null.
    QPointer<QTcpSocket> guard(socket);
    auto writeAll = [this, guard, response] {
        if (!guard)
            return;
        if (!response.endlessPiece.isEmpty()) {
            sendEndless(guard, response);
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        if (response.pieces.isEmpty()) {
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
            guard->write(head + response.body);
            return;
        }
        // Streamed: no length, the end of the body is the end of the connection.
        head += "Connection: close\r\n\r\n";
        guard->write(head);
        for (qsizetype i = 0; i < response.pieces.size(); ++i) {
            // Each delay counts from now, not from the piece before: three pieces at 50 ms go out
            // at 50, 100 and 150 ms, and the connection closes at 200.
            QTimer::singleShot(response.pieceDelayMs * int(i + 1), guard, [guard, piece = response.pieces.at(i)] {
                if (guard)
                    guard->write(piece);
            });
        }
        QTimer::singleShot(response.pieceDelayMs * int(response.pieces.size() + 1), guard, [guard] {
            if (guard)
                guard->disconnectFromHost();
        });
    };
    if (response.headDelayMs > 0)
        QTimer::singleShot(response.headDelayMs, this, writeAll);
    else
        writeAll();
}

void ScriptedServer::sendEndless(QTcpSocket *socket, const Response &response) {
    const bool chunked = response.declaredLength < 0;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.declaredLength) + "\r\n\r\n";
    // A chunk is its size in hex, the data and a line end: 26 bytes become "1a", CRLF, the bytes,
    // CRLF.
    const auto frame = [chunked](const QByteArray &data) {
        return chunked ? QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n" : data;
    };
    // Sent from a thread of its own, like a server in another process: only the client's
    // reading holds it back, never this thread's event loop. A small send buffer keeps what
    // counts as taken near what reached the client.
    const int fd = ::dup(int(socket->socketDescriptor()));
    if (fd < 0)
        return;
    const int sendBuffer = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // Kept for the destructor to close: the duplicate stays valid for the thread even after Qt
    // closes the socket's own descriptor.
    m_senderFds.append(fd);
    m_senders.emplace_back([this, fd, chunked, upTo = response.endlessUpTo,
                            start = head + (response.body.isEmpty() ? QByteArray() : frame(response.body)),
                            piece = frame(response.endlessPiece)] {
        const auto sendAll = [this, fd](const QByteArray &bytes) {
            for (qsizetype at = 0; at < bytes.size();) {
                // MSG_NOSIGNAL turns a vanished client into an error return; a SIGPIPE would by
                // default end the whole test process.
                const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
                if (n < 0 && errno == EAGAIN) {
                    // The socket is the event loop's too, so not blocking: wait for room here.
                    pollfd room{fd, POLLOUT, 0};
                    ::poll(&room, 1, -1);
                    continue;
                }
                if (n <= 0)
                    return false; // the client went (or the server is closing)
                at += n;
                m_bytesTaken += n;
            }
            return true;
        };
        bool open = sendAll(start);
        // The limit is checked before each piece and a piece is sent whole, so the total can end
        // past it.
        while (open && m_bytesTaken < upTo)
            open = sendAll(piece);
        if (open && chunked)
            sendAll("0\r\n\r\n");
        ::shutdown(fd, SHUT_WR);
    });
}

QByteArray ScriptedServer::chatStreamEvent(const QString &content) {
    const QJsonObject delta{{QStringLiteral("content"), content}};
    const QJsonObject choices{{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("delta"), delta}}}}};
    // JSON escapes line breaks in the content and the compact form adds none, so the event stays
    // on one data line; "hi" gives {"choices":[{"delta":{"content":"hi"}}]}.
    return "data: " + QJsonDocument(choices).toJson(QJsonDocument::Compact) + "\n\n";
}

} // namespace quillmere::test
