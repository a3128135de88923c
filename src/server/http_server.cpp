#include "http_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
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

namespace {
// Jobs whose account is not known wait in their address's turn.
bool byAddress(const std::string &key) { return key.rfind("address ", 0) == 0; }
} // namespace

WorkerPool::WorkerPool(Options options) : m_options(options) {
    for (int i = 0; i < std::max(1, m_options.threads); ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { stop(); }

size_t WorkerPool::queued() {
    std::lock_guard lock(m_mutex);
    return m_queued;
}

void WorkerPool::submit(Job job) {
    std::vector<Job> refused;
    {
        std::lock_guard lock(m_mutex);
        const auto keyIt = m_keys.find(job.key);
        const size_t keyQueued = keyIt == m_keys.end() ? 0 : keyIt->second.jobs.size();
        const auto addressIt = m_queuedByAddress.find(job.address);
        const size_t addressQueued = addressIt == m_queuedByAddress.end() ? 0 : addressIt->second;
        bool accept = !m_stopping && !(m_options.maxQueuedPerKey && keyQueued >= m_options.maxQueuedPerKey) &&
                      !(m_options.maxQueuedPerAddress && addressQueued >= m_options.maxQueuedPerAddress);
        if (accept && m_options.maxQueued && m_queued >= m_options.maxQueued) {
            // Full: the worst queued job gives way to a better newcomer; otherwise the newcomer
            // is the one refused.
            int worst = INT_MIN;
            for (const auto &[key, st] : m_keys) {
                for (const Queued &q : st.jobs)
                    worst = std::max(worst, q.job.priority);
            }
            accept = job.priority < worst;
            if (accept)
                dropWorst(refused);
        }
        if (accept) {
            KeyState &st = m_keys[job.key];
            if (st.jobs.empty())
                m_turns.push_back(job.key);
            ++m_queuedByAddress[job.address];
            st.jobs.push_back(Queued{std::move(job), m_nextSeq++});
            ++m_queued;
        } else {
            refused.push_back(std::move(job));
        }
    }
    m_wake.notify_one();
    for (Job &j : refused) {
        if (j.refuse)
            j.refuse();
    }
}

// Under the lock.
void WorkerPool::dropWorst(std::vector<Job> &refused) {
    KeyState *worstState = nullptr;
    std::string worstKey;
    int worst = INT_MIN;
    uint64_t worstSeq = 0;
    for (auto &[key, st] : m_keys) {
        for (const Queued &q : st.jobs) {
            // The latest of the worst: it has waited least.
            if (q.job.priority > worst || (q.job.priority == worst && q.seq > worstSeq)) {
                worst = q.job.priority;
                worstSeq = q.seq;
                worstState = &st;
                worstKey = key;
            }
        }
    }
    if (!worstState)
        return;
    for (auto it = worstState->jobs.begin(); it != worstState->jobs.end(); ++it) {
        if (it->seq == worstSeq) {
            if (--m_queuedByAddress[it->job.address] == 0)
                m_queuedByAddress.erase(it->job.address);
            refused.push_back(std::move(it->job));
            worstState->jobs.erase(it);
            --m_queued;
            break;
        }
    }
    if (worstState->jobs.empty()) {
        m_turns.remove(worstKey);
        forget(worstKey);
    }
}

// Under the lock: drops a key's state once it has nothing queued or running.
void WorkerPool::forget(const std::string &key) {
    const auto it = m_keys.find(key);
    if (it != m_keys.end() && it->second.jobs.empty() && it->second.running == 0)
        m_keys.erase(it);
}

bool WorkerPool::eligible(const std::string &key, const KeyState &state) {
    (void)key;
    if (state.jobs.empty())
        return false;
    // The address's share bounds requests whose account is not known (yet): accounts behind
    // one address (a proxy without --trusted-proxies, a shared network) each keep their own.
    const Job &front = state.jobs.front().job;
    int addressRunning = 0;
    if (byAddress(front.key)) {
        const auto it = m_runningByAddress.find(front.address);
        addressRunning = it == m_runningByAddress.end() ? 0 : it->second;
    }
    if (state.running < m_options.maxRunningPerKey && addressRunning < m_options.maxRunningPerAddress)
        return true;
    // Past its share only while nobody else has work waiting, up to half the threads (handlers
    // mostly use the processor, and the cores are shared with everyone), and never on the last
    // free thread: that one stays for whoever comes next.
    const int threads = std::max(1, m_options.threads);
    return m_turns.size() == 1 && state.running < std::max(1, threads / 2) && m_running + 1 < threads;
}

bool WorkerPool::take(Job &out) {
    auto chosen = m_turns.end();
    if (m_options.byPriority) {
        int best = INT_MAX;
        uint64_t bestSeq = UINT64_MAX;
        for (auto it = m_turns.begin(); it != m_turns.end(); ++it) {
            const KeyState &st = m_keys[*it];
            if (!eligible(*it, st))
                continue;
            const Queued &q = st.jobs.front();
            if (q.job.priority < best || (q.job.priority == best && q.seq < bestSeq)) {
                best = q.job.priority;
                bestSeq = q.seq;
                chosen = it;
            }
        }
    } else {
        for (auto it = m_turns.begin(); it != m_turns.end(); ++it) {
            if (eligible(*it, m_keys[*it])) {
                chosen = it;
                break;
            }
        }
    }
    if (chosen == m_turns.end())
        return false;
    const std::string key = *chosen;
    KeyState &st = m_keys[key];
    out = std::move(st.jobs.front().job);
    st.jobs.pop_front();
    --m_queued;
    if (--m_queuedByAddress[out.address] == 0)
        m_queuedByAddress.erase(out.address);
    ++st.running;
    ++m_running;
    if (byAddress(out.key))
        ++m_runningByAddress[out.address];
    // Its turn is used: to the back of the line, or out of it when nothing else is queued.
    m_turns.erase(chosen);
    if (!st.jobs.empty())
        m_turns.push_back(key);
    return true;
}

void WorkerPool::stop() {
    std::vector<Job> refused;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto &[key, st] : m_keys) {
            for (Queued &q : st.jobs)
                refused.push_back(std::move(q.job));
            st.jobs.clear();
        }
        m_turns.clear();
        m_queuedByAddress.clear();
        m_queued = 0;
    }
    m_wake.notify_all();
    for (Job &j : refused) {
        if (j.refuse)
            j.refuse();
    }
    for (auto &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    m_threads.clear();
}

void WorkerPool::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        Job job;
        m_wake.wait(lock, [&] { return m_stopping || take(job); });
        if (!job.run) {
            if (m_stopping)
                return;
            continue;
        }
        lock.unlock();
        job.run();
        const std::string key = job.key;
        const std::string address = job.address;
        job = Job{};
        lock.lock();
        --m_keys[key].running;
        --m_running;
        forget(key);
        if (byAddress(key) && --m_runningByAddress[address] <= 0)
            m_runningByAddress.erase(address);
        // A key or address that was at its share may have work that can run now.
        m_wake.notify_all();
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

// True when a raw request target holds a control character, plainly or percent-encoded: a
// decoded NUL would cut the path short ("/FocusItem/1%00x" read as "/FocusItem/1"), and no route
// has a use for the others.
bool hasControlCharacter(std::string_view target) {
    auto hex = [](char ch) -> int {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'a' && ch <= 'f')
            return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < target.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(target[i]);
        if (ch == '%' && i + 2 < target.size()) {
            const int hi = hex(target[i + 1]);
            const int lo = hex(target[i + 2]);
            if (hi >= 0 && lo >= 0)
                ch = static_cast<unsigned char>(hi * 16 + lo);
        }
        if (ch < 0x20 || ch == 0x7f)
            return true;
    }
    return false;
}

} // namespace

// Owns what an MHD response points into until the library lets go of it, and keeps the count of
// memory held for unsent answers.
struct HttpServer::ResponseData {
    HttpServer *server;
    QByteArray prefix;
    std::string body;
    ResponseData(HttpServer *s, QByteArray p, std::string b) : server(s), prefix(std::move(p)), body(std::move(b)) {
        server->holdAnswer(prefix, body.size(), +1);
    }
    ~ResponseData() { server->holdAnswer(prefix, body.size(), -1); }
};

struct HttpServer::Connection {
    std::string peer;
    bool trustedPeer = false;
    int fd = -1;
    MHD_Connection *mhd = nullptr;
    std::atomic<int64_t> deadlineMs{kNoDeadline};
    // Between requests on a kept-alive connection (the next request line starts a head deadline).
    std::atomic<bool> betweenRequests{false};
    std::atomic<bool> handling{false};
    // A request has begun (its line has arrived) and has not completed.
    std::atomic<bool> inRequest{false};
    // When its answer was queued, while it is being sent; 0 otherwise.
    std::atomic<int64_t> sendingSinceMs{0};
    std::atomic<size_t> answerBytes{0};
    uint64_t serial = 0;   // order of arrival: lower is older
    bool shutDown = false; // guarded by the server's connection mutex
};

struct HttpServer::Request {
    Connection *connection = nullptr;
    HttpRequest request;
    bool headSeen = false;
    bool tooLarge = false;
    bool controlInTarget = false;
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
            connection->serial = ++self->m_nextConnectionSerial;
            self->m_connections.insert(connection);
            ++self->m_perAddress[connection->peer];
            self->evictForRoom();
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
    static void *onRequestLine(void *cls, const char *target, MHD_Connection *c) {
        auto *self = static_cast<HttpServer *>(cls);
        auto *request = new Request;
        request->connection = connectionOf(c);
        // The target as sent, before the library decodes it.
        request->controlInTarget = target && hasControlCharacter(target);
        if (request->connection) {
            request->connection->inRequest = true;
            if (request->connection->betweenRequests.exchange(false))
                request->connection->deadlineMs = nowMs() + self->m_limits.headTimeoutSecs * 1000LL;
        }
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
            if (request->controlInTarget)
                return self->queue(c, errorResponse(400, "control character in the request target"), true) ? MHD_YES
                                                                                                         : MHD_NO;
            // Framing that two parsers could read differently (a proxy in front and this server)
            // is refused and the connection closed: what follows on it cannot be trusted.
            std::string length;
            bool chunked = false;
            for (const auto &[name, value] : r.headers) {
                if (name == "transfer-encoding")
                    chunked = true;
                if (name != "content-length")
                    continue;
                const std::string v(trim(value));
                if (!length.empty() && v != length)
                    return self->queue(c, errorResponse(400, "differing Content-Length headers"), true) ? MHD_YES
                                                                                                       : MHD_NO;
                length = v;
            }
            if (chunked && !length.empty())
                return self->queue(c, errorResponse(400, "Content-Length together with Transfer-Encoding"), true)
                           ? MHD_YES
                           : MHD_NO;
            if (connection)
                r.clientAddress = self->clientAddressFor(*connection, r);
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
        if (request->request.queueKey.empty())
            request->request.queueKey = "address " + request->request.clientAddress;
        if (lane == Lane::Inline) {
            HttpResponse response;
            try {
                response = self->m_handler(request->request);
            } catch (...) {
                response = errorResponse(500, "internal error");
            }
            return self->queue(c, response, self->m_stopping) ? MHD_YES : MHD_NO;
        }
        if (lane == Lane::General && self->m_quick) {
            std::optional<HttpResponse> quick;
            try {
                quick = self->m_quick(request->request);
            } catch (...) {
            }
            if (quick)
                return self->queue(c, *quick, self->m_stopping) ? MHD_YES : MHD_NO;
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
        WorkerPool::Job job;
        job.key = request->request.queueKey;
        job.address = request->request.clientAddress;
        job.priority = request->request.priority;
        job.run = [self, request, c] { self->runJob(request, c, nullptr); };
        job.refuse = [self, request, c] {
            self->runJob(request, c, "the server is busy; try again");
        };
        pool.submit(std::move(job));
        return MHD_YES;
    }

    static void onCompleted(void *cls, MHD_Connection *, void **requestContext, MHD_RequestTerminationCode) {
        auto *self = static_cast<HttpServer *>(cls);
        auto *request = static_cast<Request *>(*requestContext);
        if (!request)
            return;
        if (Connection *connection = request->connection) {
            connection->handling = false;
            connection->inRequest = false;
            connection->sendingSinceMs = 0;
            connection->answerBytes = 0;
            connection->betweenRequests = true;
            connection->deadlineMs = nowMs() + self->m_limits.idleTimeoutSecs * 1000LL;
        }
        delete request;
        *requestContext = nullptr;
    }

    static void freeResponseData(void *cls) { delete static_cast<HttpServer::ResponseData *>(cls); }
};

void HttpServer::runJob(Request *request, MHD_Connection *c, const char *refusal) {
    if (m_stopping) {
        request->response = errorResponse(503, "the server is stopping");
    } else if (refusal) {
        request->response = errorResponse(503, refusal);
        request->response.headers.emplace_back("Retry-After", "2");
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
        auto *data = new ResponseData(this, response.sharedPrefix, response.body);
        if (data->prefix.isEmpty() || data->body.empty()) {
            // One part: the library writes head and body with one system call. With two (an
            // iovec answer) it writes and pushes the head on its own first, a packet and a
            // wake-up of the client more per answer.
            const bool shared = !data->prefix.isEmpty();
            r = MHD_create_response_from_buffer_with_free_callback_cls(
                shared ? size_t(data->prefix.size()) : data->body.size(),
                shared ? const_cast<char *>(data->prefix.constData()) : data->body.data(),
                &Callbacks::freeResponseData, data);
        } else {
            MHD_IoVec parts[2] = {MHD_IoVec{data->prefix.constData(), size_t(data->prefix.size())},
                                  MHD_IoVec{data->body.data(), data->body.size()}};
            r = MHD_create_response_from_iovec(parts, 2, &Callbacks::freeResponseData, data);
        }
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
    const size_t bytes = size_t(response.sharedPrefix.size()) + response.body.size();
    if (ok == MHD_YES && bytes > 0) {
        if (Connection *connection = Callbacks::connectionOf(c)) {
            connection->answerBytes = bytes;
            connection->sendingSinceMs = nowMs();
        }
        if (m_heldBytes > m_limits.maxHeldAnswerBytes)
            m_sweepWake.notify_all();
    }
    return ok == MHD_YES;
}

void HttpServer::holdAnswer(const QByteArray &shared, size_t privateBytes, int sign) {
    size_t bytes = privateBytes;
    if (!shared.isEmpty()) {
        std::lock_guard lock(m_heldMutex);
        auto &[size, holders] = m_heldShared[shared.constData()];
        if (sign > 0 && holders++ == 0) {
            size = size_t(shared.size());
            bytes += size;
        } else if (sign < 0 && --holders == 0) {
            bytes += size;
            m_heldShared.erase(shared.constData());
        }
    }
    if (sign > 0)
        m_heldBytes += bytes;
    else
        m_heldBytes -= bytes;
}

// Near the connection limit, idle connections make room for new ones, oldest first (those
// sending a request come after the idle ones); connections being answered are never taken.
void HttpServer::evictForRoom() {
    const size_t limit = m_limits.maxConnections;
    const size_t reserve = std::clamp<size_t>(limit / 50, 1, 200);
    if (m_connections.size() + reserve < limit)
        return;
    std::vector<std::pair<std::pair<int, uint64_t>, Connection *>> candidates;
    candidates.reserve(m_connections.size());
    for (Connection *connection : m_connections) {
        if (connection->shutDown || connection->fd < 0 || connection->handling || connection->sendingSinceMs != 0)
            continue;
        candidates.push_back({{connection->inRequest ? 1 : 0, connection->serial}, connection});
    }
    const size_t count = std::min(candidates.size(), std::max<size_t>(1, reserve / 2));
    std::partial_sort(candidates.begin(), candidates.begin() + ptrdiff_t(count), candidates.end());
    for (size_t i = 0; i < count; ++i) {
        ::shutdown(candidates[i].second->fd, SHUT_RDWR);
        candidates[i].second->shutDown = true;
    }
}

// Over the budget for unsent answers: the answers waiting longest for their reader go first.
// Called with the connection mutex held.
void HttpServer::cutSlowReaders(int64_t now) {
    (void)now;
    size_t held = m_heldBytes;
    if (held <= m_limits.maxHeldAnswerBytes)
        return;
    std::vector<std::pair<int64_t, Connection *>> sending;
    for (Connection *connection : m_connections) {
        const int64_t since = connection->sendingSinceMs;
        if (since == 0)
            continue;
        if (connection->shutDown) {
            // Already cut; its answer goes once the library closes it. Not counted twice, so
            // that a reader is not cut for memory that is on its way out.
            const size_t bytes = connection->answerBytes;
            held = held > bytes ? held - bytes : 0;
        } else if (connection->fd >= 0) {
            sending.emplace_back(since, connection);
        }
    }
    std::sort(sending.begin(), sending.end());
    for (const auto &[since, connection] : sending) {
        if (held <= m_limits.maxHeldAnswerBytes)
            break;
        ::shutdown(connection->fd, SHUT_RDWR);
        connection->shutDown = true;
        const size_t bytes = connection->answerBytes;
        held = held > bytes ? held - bytes : 0;
    }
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

HttpServer::HttpServer(Limits limits, Handler handler, Classifier classifier, QuickPath quick)
    : m_limits(std::move(limits)), m_handler(std::move(handler)), m_classifier(std::move(classifier)),
      m_quick(std::move(quick)) {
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
    freeaddrinfo(found);
    if (!startDaemon(address, -1)) {
        *error = "cannot listen on " + host + ":" + service;
        return false;
    }
    return true;
}

bool HttpServer::startOnSocket(int listenFd, std::string *error) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *error = std::string("the socket handed over cannot be used: ") + std::strerror(errno);
        return false;
    }
    if (!startDaemon(address, listenFd)) {
        *error = "cannot serve the socket handed over";
        return false;
    }
    return true;
}

bool HttpServer::startDaemon(sockaddr_storage address, int listenFd) {
    const bool ipv6 = address.ss_family == AF_INET6;
    WorkerPool::Options general;
    general.threads = m_limits.workerThreads;
    // One account (or address) gets a quarter of the threads at most, and so a quarter of the
    // database connections they use.
    general.maxRunningPerKey = std::max(1, m_limits.workerThreads / 4);
    general.maxRunningPerAddress = std::max(1, m_limits.workerThreads / 2);
    m_general = std::make_unique<WorkerPool>(general);
    WorkerPool::Options passwords;
    passwords.threads = m_limits.passwordThreads;
    passwords.maxRunningPerKey = 1;
    passwords.maxRunningPerAddress = 1;
    passwords.maxQueued = m_limits.passwordQueue;
    passwords.maxQueuedPerKey = m_limits.passwordQueuePerAddress;
    passwords.maxQueuedPerAddress = m_limits.passwordQueuePerAddress;
    passwords.byPriority = true;
    m_passwords = std::make_unique<WorkerPool>(passwords);

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO;
    if (ipv6)
        flags |= MHD_USE_IPv6;
    // Memory per connection: the head plus room for reading the body and writing answer headers.
    const size_t connectionMemory = m_limits.maxHeadBytes + 16 * 1024;
    // A socket handed over is already bound and listening: the library serves it as its own.
    MHD_OptionItem where[] = {
        listenFd >= 0 ? MHD_OptionItem{MHD_OPTION_LISTEN_SOCKET, listenFd, nullptr}
                      : MHD_OptionItem{MHD_OPTION_SOCK_ADDR, 0, &address},
        MHD_OptionItem{MHD_OPTION_END, 0, nullptr}};
    m_daemon = MHD_start_daemon(
        flags, 0, &Callbacks::acceptPolicy, this, &Callbacks::onRequest, this,
        MHD_OPTION_ARRAY, where,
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
        m_general->stop();
        m_passwords->stop();
        return false;
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_LISTEN_FD);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (info && getsockname(info->listen_fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0) {
        const bool bound6 = bound.ss_family == AF_INET6;
        m_port = bound6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                        : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
        char text[INET6_ADDRSTRLEN] = {};
        const void *raw = bound6 ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_addr)
                                 : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(&bound)->sin_addr);
        if (inet_ntop(bound.ss_family, raw, text, sizeof text))
            m_host = text;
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
        cutSlowReaders(now);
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
