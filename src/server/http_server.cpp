#include "http_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quillmere::server {

// ---------------------------------------------------------------- requests

std::string HttpRequest::header(std::string_view lowerName) const {
    for (const auto &[name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

std::string HttpRequest::queryValue(std::string_view name) const {
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return {};
}

// ---------------------------------------------------------------- worker pool

WorkerPool::WorkerPool(int threads) {
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void WorkerPool::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    m_threads.clear();
}

void WorkerPool::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_head < m_queue.size() || m_stopping; });
        if (m_head == m_queue.size()) {
            if (m_stopping)
                return;
            continue;
        }
        std::function<void()> job = std::move(m_queue[m_head++]);
        // Compact now and then so the vector does not grow without end.
        if (m_head == m_queue.size()) {
            m_queue.clear();
            m_head = 0;
        } else if (m_head > 1024 && m_head * 2 > m_queue.size()) {
            m_queue.erase(m_queue.begin(), m_queue.begin() + ptrdiff_t(m_head));
            m_head = 0;
        }
        lock.unlock();
        job();
        lock.lock();
    }
}

// ---------------------------------------------------------------- per-connection state

namespace {
constexpr int64_t kNoDeadline = 0;
// Announced bodies over the limit but at most this large are read and dropped before the 413.
constexpr unsigned long long kDrainLimit = 64ULL * 1024 * 1024;

std::string addressText(const sockaddr *addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(addr)->sin_addr, text, sizeof text);
    } else if (addr->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(addr);
        // An IPv4 client on a dual-stack socket is written as IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            inet_ntop(AF_INET, in6->sin6_addr.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    return text;
}

// The canonical text of an address, empty when `text` is not one.
std::string canonicalAddress(std::string_view text) {
    std::string s(text);
    unsigned char buf[sizeof(in6_addr)];
    char out[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, s.c_str(), buf) == 1)
        return inet_ntop(AF_INET, buf, out, sizeof out) ? out : "";
    if (inet_pton(AF_INET6, s.c_str(), buf) == 1)
        return inet_ntop(AF_INET6, buf, out, sizeof out) ? out : "";
    return {};
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string jsonError(const char *message) {
    return std::string("{\"error\":\"") + message + "\"}";
}

HttpResponse errorResponse(int status, const char *message) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = jsonError(message);
    return r;
}

// Owns what an MHD response points into until the library lets go of it.
struct ResponseData {
    QByteArray prefix;
    std::string body;
};
} // namespace

struct HttpServer::Connection {
    std::string peer;
    bool trustedPeer = false;
    int fd = -1;
    MHD_Connection *mhd = nullptr;
    std::atomic<int64_t> deadlineMs{kNoDeadline};
    // Between requests on a kept-alive connection (the next request line starts a head deadline).
    std::atomic<bool> betweenRequests{false};
    std::atomic<bool> handling{false};
    bool shutDown = false; // guarded by the server's connection mutex
};

struct HttpServer::Request {
    Connection *connection = nullptr;
    HttpRequest request;
    bool headSeen = false;
    bool tooLarge = false;
    bool handed = false; // given to a worker; its answer is in `response` once resumed
    HttpResponse response;
};

int64_t HttpServer::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------- callbacks

struct HttpServer::Callbacks {
    static MHD_Result acceptPolicy(void *cls, const sockaddr *addr, socklen_t) {
        auto *self = static_cast<HttpServer *>(cls);
        if (self->m_stopping)
            return MHD_NO;
        if (self->m_limits.maxConnectionsPerAddress == 0)
            return MHD_YES;
        const std::string peer = addressText(addr);
        if (self->isTrustedProxy(peer))
            return MHD_YES;
        std::lock_guard lock(self->m_connectionsMutex);
        const auto it = self->m_perAddress.find(peer);
        return it != self->m_perAddress.end() && it->second >= self->m_limits.maxConnectionsPerAddress ? MHD_NO
                                                                                                      : MHD_YES;
    }

    static void onConnection(void *cls, MHD_Connection *c, void **socketContext, MHD_ConnectionNotificationCode code) {
        auto *self = static_cast<HttpServer *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto *connection = new Connection;
            connection->mhd = c;
            if (const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                connection->peer = addressText(info->client_addr);
            if (const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
                connection->fd = info->connect_fd;
            connection->trustedPeer = self->isTrustedProxy(connection->peer);
            connection->deadlineMs = nowMs() + self->m_limits.headTimeoutSecs * 1000LL;
            *socketContext = connection;
            std::lock_guard lock(self->m_connectionsMutex);
            self->m_connections.insert(connection);
            ++self->m_perAddress[connection->peer];
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto *connection = static_cast<Connection *>(*socketContext);
            if (!connection)
                return;
            {
                // Removed before the library closes the socket, so the sweeper never touches a
                // descriptor that has been reused.
                std::lock_guard lock(self->m_connectionsMutex);
                self->m_connections.erase(connection);
                const auto it = self->m_perAddress.find(connection->peer);
                if (it != self->m_perAddress.end() && --it->second == 0)
                    self->m_perAddress.erase(it);
            }
            delete connection;
            *socketContext = nullptr;
        }
    }

    static Connection *connectionOf(MHD_Connection *c) {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection *>(info->socket_context) : nullptr;
    }

    // Called when a request line has arrived: the request's own state starts here.
    static void *onRequestLine(void *cls, const char *, MHD_Connection *c) {
        auto *self = static_cast<HttpServer *>(cls);
        auto *request = new Request;
        request->connection = connectionOf(c);
        if (request->connection && request->connection->betweenRequests.exchange(false))
            request->connection->deadlineMs = nowMs() + self->m_limits.headTimeoutSecs * 1000LL;
        return request;
    }

    static MHD_Result collectHeader(void *cls, MHD_ValueKind, const char *key, const char *value) {
        auto *request = static_cast<Request *>(cls);
        std::string name(key ? key : "");
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        request->request.headers.emplace_back(std::move(name), value ? value : "");
        return MHD_YES;
    }

    static MHD_Result collectQuery(void *cls, MHD_ValueKind, const char *key, const char *value) {
        auto *request = static_cast<Request *>(cls);
        request->request.query.emplace_back(key ? key : "", value ? value : "");
        return MHD_YES;
    }

    static MHD_Result onRequest(void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
                                const char *uploadData, size_t *uploadDataSize, void **requestContext) {
        auto *self = static_cast<HttpServer *>(cls);
        auto *request = static_cast<Request *>(*requestContext);
        if (!request) // the library always calls onRequestLine first; be safe anyway
            return MHD_NO;
        Connection *connection = request->connection;

        if (!request->headSeen) {
            request->headSeen = true;
            HttpRequest &r = request->request;
            r.method = method ? method : "";
            r.path = url ? url : "";
            MHD_get_connection_values(c, MHD_HEADER_KIND, &collectHeader, request);
            MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &collectQuery, request);
            size_t headBytes = r.method.size() + r.path.size();
            for (const auto &[name, value] : r.headers)
                headBytes += name.size() + value.size() + 4;
            for (const auto &[key, value] : r.query)
                headBytes += key.size() + value.size() + 2;
            if (r.headers.size() > self->m_limits.maxHeaderFields || headBytes > self->m_limits.maxHeadBytes) {
                return self->queue(c, errorResponse(431, "too many or too large header fields"), true) ? MHD_YES
                                                                                                      : MHD_NO;
            }
            if (connection)
                r.clientAddress = self->clientAddressFor(*connection, r);
            const std::string length = r.header("content-length");
            if (!length.empty()) {
                char *end = nullptr;
                errno = 0;
                const unsigned long long n = std::strtoull(length.c_str(), &end, 10);
                if (errno == 0 && end && *end == '\0' && n > self->m_limits.maxBodyBytes) {
                    // A client waiting for "100 Continue", or announcing a body far too large to be
                    // a mistake, gets its answer now and the connection closes. Others are sent
                    // the answer after their body, read and dropped: many clients (the
                    // application's HTTP stack among them) only read an answer once they have
                    // sent everything, and would otherwise see a broken connection instead.
                    const bool expects = !r.header("expect").empty();
                    if (expects || n > kDrainLimit)
                        return self->queue(c, errorResponse(413, "request body larger than 1 MiB"), true) ? MHD_YES
                                                                                                         : MHD_NO;
                    request->tooLarge = true;
                }
            }
            if (connection)
                connection->deadlineMs = nowMs() + self->m_limits.bodyTimeoutSecs * 1000LL;
            return MHD_YES;
        }

        if (*uploadDataSize != 0) {
            // Chunked bodies have no length up front: count what arrives and keep nothing once
            // the limit is passed. The library cannot answer before the body has ended, so the
            // rest is read and dropped (the body deadline still applies), then 413 goes out.
            if (!request->tooLarge) {
                if (request->request.body.size() + *uploadDataSize > self->m_limits.maxBodyBytes) {
                    request->tooLarge = true;
                    std::string().swap(request->request.body);
                } else {
                    request->request.body.append(uploadData, *uploadDataSize);
                }
            }
            *uploadDataSize = 0;
            return MHD_YES;
        }

        if (request->handed) {
            // Resumed: the worker has put the answer in place.
            return self->queue(c, request->response, self->m_stopping) ? MHD_YES : MHD_NO;
        }
        if (request->tooLarge)
            return self->queue(c, errorResponse(413, "request body larger than 1 MiB"), true) ? MHD_YES : MHD_NO;

        const Lane lane = self->m_classifier(request->request);
        if (lane == Lane::Inline) {
            HttpResponse response;
            try {
                response = self->m_handler(request->request);
            } catch (...) {
                response = errorResponse(500, "internal error");
            }
            return self->queue(c, response, self->m_stopping) ? MHD_YES : MHD_NO;
        }
        request->handed = true;
        if (connection) {
            connection->deadlineMs = kNoDeadline;
            connection->handling = true;
        }
        ++self->m_inProgress;
        // Suspend before handing over, so a quick worker cannot resume a running connection.
        MHD_suspend_connection(c);
        WorkerPool &pool = lane == Lane::Passwords ? *self->m_passwords : *self->m_general;
        pool.submit([self, request, c] { self->runJob(request, c); });
        return MHD_YES;
    }

    static void onCompleted(void *cls, MHD_Connection *, void **requestContext, MHD_RequestTerminationCode) {
        auto *self = static_cast<HttpServer *>(cls);
        auto *request = static_cast<Request *>(*requestContext);
        if (!request)
            return;
        if (Connection *connection = request->connection) {
            connection->handling = false;
            connection->betweenRequests = true;
            connection->deadlineMs = nowMs() + self->m_limits.idleTimeoutSecs * 1000LL;
        }
        delete request;
        *requestContext = nullptr;
    }

    static void freeResponseData(void *cls) { delete static_cast<ResponseData *>(cls); }
};

void HttpServer::runJob(Request *request, MHD_Connection *c) {
    if (m_stopping) {
        request->response = errorResponse(503, "the server is stopping");
    } else {
        try {
            request->response = m_handler(request->request);
        } catch (...) {
            request->response = errorResponse(500, "internal error");
        }
    }
    if (Connection *connection = request->connection)
        connection->deadlineMs = nowMs() + m_limits.sendTimeoutSecs * 1000LL;
    MHD_resume_connection(c);
    ++m_handled;
    --m_inProgress;
}

bool HttpServer::queue(MHD_Connection *c, const HttpResponse &response, bool close) {
    MHD_Response *r = nullptr;
    if (response.sharedPrefix.isEmpty() && response.body.empty()) {
        r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    } else {
        auto *data = new ResponseData{response.sharedPrefix, response.body};
        MHD_IoVec parts[2];
        unsigned count = 0;
        if (!data->prefix.isEmpty())
            parts[count++] = MHD_IoVec{data->prefix.constData(), size_t(data->prefix.size())};
        if (!data->body.empty())
            parts[count++] = MHD_IoVec{data->body.data(), data->body.size()};
        r = MHD_create_response_from_iovec(parts, count, &Callbacks::freeResponseData, data);
        if (!r)
            delete data;
    }
    if (!r)
        return false;
    if (!response.contentType.empty())
        MHD_add_response_header(r, "Content-Type", response.contentType.c_str());
    for (const auto &[name, value] : response.headers)
        MHD_add_response_header(r, name.c_str(), value.c_str());
    if (close)
        MHD_add_response_header(r, "Connection", "close");
    const MHD_Result ok = MHD_queue_response(c, unsigned(response.status), r);
    MHD_destroy_response(r);
    return ok == MHD_YES;
}

bool HttpServer::isTrustedProxy(const std::string &address) const {
    return std::find(m_limits.trustedProxies.begin(), m_limits.trustedProxies.end(), address) !=
           m_limits.trustedProxies.end();
}

std::string HttpServer::clientAddressFor(const Connection &connection, const HttpRequest &request) const {
    if (!connection.trustedPeer)
        return connection.peer;
    // Proxies append the address they saw: read from the right, past our own proxies.
    std::vector<std::string> hops;
    for (const auto &[name, value] : request.headers) {
        if (name != "x-forwarded-for")
            continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            hops.emplace_back(trim(rest.substr(0, comma)));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        const std::string address = canonicalAddress(*it);
        if (address.empty())
            break; // not an address: trust nothing further left
        if (!isTrustedProxy(address))
            return address;
    }
    return connection.peer;
}

// ---------------------------------------------------------------- life cycle

HttpServer::HttpServer(Limits limits, Handler handler, Classifier classifier)
    : m_limits(std::move(limits)), m_handler(std::move(handler)), m_classifier(std::move(classifier)) {
    for (std::string &proxy : const_cast<Limits &>(m_limits).trustedProxies) {
        const std::string canonical = canonicalAddress(proxy);
        if (!canonical.empty())
            proxy = canonical;
    }
}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::start(const std::string &host, int port, std::string *error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        *error = "cannot resolve " + host;
        return false;
    }
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const bool ipv6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);

    m_general = std::make_unique<WorkerPool>(m_limits.workerThreads);
    m_passwords = std::make_unique<WorkerPool>(m_limits.passwordThreads);

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO;
    if (ipv6)
        flags |= MHD_USE_IPv6;
    // Memory per connection: the head plus room for reading the body and writing answer headers.
    const size_t connectionMemory = m_limits.maxHeadBytes + 16 * 1024;
    m_daemon = MHD_start_daemon(
        flags, uint16_t(port), &Callbacks::acceptPolicy, this, &Callbacks::onRequest, this,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&address),
        MHD_OPTION_THREAD_POOL_SIZE, unsigned(std::max(1, m_limits.ioThreads)),
        MHD_OPTION_CONNECTION_LIMIT, m_limits.maxConnections,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory,
        // The sweeper enforces each phase's deadline; this is the library's own backstop.
        MHD_OPTION_CONNECTION_TIMEOUT, unsigned(std::max({m_limits.idleTimeoutSecs, m_limits.bodyTimeoutSecs,
                                                          m_limits.headTimeoutSecs, m_limits.sendTimeoutSecs})),
        MHD_OPTION_LISTEN_BACKLOG_SIZE, unsigned(SOMAXCONN),
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::onConnection, this,
        MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::onRequestLine, this,
        MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::onCompleted, this,
        MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
        MHD_OPTION_END);
    if (!m_daemon) {
        *error = "cannot listen on " + host + ":" + service;
        m_general->stop();
        m_passwords->stop();
        return false;
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_LISTEN_FD);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (info && getsockname(info->listen_fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0) {
        m_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    }
    m_sweeper = std::thread([this] { sweep(); });
    return true;
}

void HttpServer::sweep() {
    std::unique_lock sweepLock(m_sweepMutex);
    uint64_t trimmedAt = 0;
    int64_t lastTrimMs = nowMs();
    while (!m_sweepStop) {
        m_sweepWake.wait_for(sweepLock, std::chrono::milliseconds(250));
        const int64_t now = nowMs();
        // Memory freed by requests stays in malloc's per-thread arenas until it is trimmed; give
        // it back once a second after work, so a burst of large requests does not leave the
        // process large.
        if (now - lastTrimMs >= 1000 && m_handled != trimmedAt) {
            trimmedAt = m_handled;
            lastTrimMs = now;
            malloc_trim(0);
        }
        const bool stopping = m_stopping;
        std::lock_guard lock(m_connectionsMutex);
        for (Connection *connection : m_connections) {
            if (connection->shutDown || connection->fd < 0)
                continue;
            const int64_t deadline = connection->deadlineMs;
            const bool expired = deadline != kNoDeadline && now > deadline;
            // When stopping, only connections waiting for an answer are kept (until it is sent).
            if (expired || (stopping && !connection->handling)) {
                // The library sees the end of the stream and closes the connection itself.
                ::shutdown(connection->fd, SHUT_RDWR);
                connection->shutDown = true;
            }
        }
    }
}

void HttpServer::stop() {
    if (!m_daemon)
        return;
    m_stopping = true;
    m_sweepWake.notify_all();
    // Requests in progress finish; queued ones answer 503 at once. Then their answers get a
    // moment to go out before every connection is closed.
    const int64_t deadline = nowMs() + 5000;
    while (m_inProgress > 0 && nowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t flush = nowMs() + 1000;
    while (nowMs() < flush) {
        bool pending = false;
        {
            std::lock_guard lock(m_connectionsMutex);
            for (Connection *connection : m_connections)
                pending = pending || (connection->handling && !connection->shutDown);
        }
        if (!pending)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_general->stop();
    m_passwords->stop();
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    {
        std::lock_guard lock(m_sweepMutex);
        m_sweepStop = true;
    }
    m_sweepWake.notify_all();
    if (m_sweeper.joinable())
        m_sweeper.join();
}

} // namespace quillmere::server
