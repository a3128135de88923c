#pragma once
// A loopback proxy in front of a real task server that can play the parts a real network plays:
// pass everything, refuse connections (the server is out of reach), or pass a request on, let
// the server apply it and drop its answer.

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

namespace quillmere::test {

class ForwardingProxy : public QObject {
public:
    enum class Mode { Forward, Refuse, DropAnswer };

    explicit ForwardingProxy(QUrl upstream) : m_upstream(std::move(upstream)) {
        m_listener.listen(QHostAddress::LocalHost);
        connect(&m_listener, &QTcpServer::newConnection, this, &ForwardingProxy::accept);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_listener.serverPort())); }
    void setMode(Mode mode) {
        m_mode = mode;
        // Out of reach means the connections kept open from before go too.
        if (mode == Mode::Refuse)
            for (const QPointer<QTcpSocket> &client : std::exchange(m_clients, {}))
                if (client)
                    client->abort();
    }
    // Answers dropped so far (in DropAnswer mode; the network layer may send a request again by
    // itself on a dropped connection, and that answer is dropped too).
    int dropped() const { return m_dropped; }
    // Request heads passed to the server, in order.
    QList<QByteArray> heads;

private:
    void accept() {
        while (QTcpSocket *client = m_listener.nextPendingConnection()) {
            client->setParent(this);
            if (m_mode == Mode::Refuse) {
                client->abort();
                client->deleteLater();
                continue;
            }
            m_clients.append(client);
            auto *server = new QTcpSocket(client);
            server->connectToHost(QHostAddress::LocalHost, quint16(m_upstream.port()));
            const QPointer<QTcpSocket> c(client);
            connect(client, &QTcpSocket::readyRead, server, [this, client, server] {
                const QByteArray bytes = client->readAll();
                const qsizetype end = bytes.indexOf("\r\n");
                if (end > 0 && (bytes.startsWith("GET") || bytes.startsWith("POST") || bytes.startsWith("PUT") ||
                                bytes.startsWith("DELETE")))
                    heads.append(bytes.left(end));
                server->write(bytes);
            });
            connect(server, &QTcpSocket::readyRead, client, [this, client, server] {
                const QByteArray bytes = server->readAll();
                if (m_mode == Mode::DropAnswer) {
                    // The server has applied the request: the answer never reaches the client.
                    ++m_dropped;
                    client->abort();
                    client->deleteLater();
                    return;
                }
                client->write(bytes);
            });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            connect(server, &QTcpSocket::disconnected, client, [c] {
                if (c)
                    c->disconnectFromHost();
            });
        }
    }

    QUrl m_upstream;
    QTcpServer m_listener;
    Mode m_mode = Mode::Forward;
    int m_dropped = 0;
    QList<QPointer<QTcpSocket>> m_clients;
};

} // namespace quillmere::test
