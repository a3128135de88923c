#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace quillmere::server {

struct HttpRequest {
    std::string method;
    std::string path; // percent-decoded, without the query
    std::vector<std::pair<std::string, std::string>> query;   // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;
    // The TCP peer, or the address a trusted proxy forwarded for.
    std::string clientAddress;

    // The first value, empty when absent.
    std::string header(std::string_view lowerName) const;
    std::string queryValue(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    // Sent before `body`: a large rendering that several answers share without copying.
    QByteArray sharedPrefix;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A pool of threads that run queued jobs in order. The queue is bounded by the server's
// connection limit: each connection has at most one request in progress.
class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    void submit(std::function<void()> job);
    // Runs what is queued, then joins the threads.
    void stop();

private:
    void run();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::function<void()>> m_queue; // used as a FIFO through m_head
    size_t m_head = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// The HTTP layer: libmicrohttpd's epoll loop on a few threads holds the connections, so idle and
// slow clients cost a little memory and no thread. A request reaches a worker only once its head
// and body have fully arrived; until then each phase has its own deadline.
class HttpServer {
public:
    struct Limits {
        unsigned maxConnections = 10000;
        unsigned maxConnectionsPerAddress = 256; // 0: no limit
        int headTimeoutSecs = 10;   // from connecting (or from the request line) to the end of the head
        int bodyTimeoutSecs = 30;   // from the end of the head to the end of the body
        int idleTimeoutSecs = 60;   // a kept-alive connection waiting for its next request
        int sendTimeoutSecs = 120;  // writing one answer
        size_t maxBodyBytes = 1024 * 1024;
        size_t maxHeadBytes = 16 * 1024; // request line and header fields together
        unsigned maxHeaderFields = 100;
        int ioThreads = 2;
        int workerThreads = 16;
        int passwordThreads = 2;
        std::vector<std::string> trustedProxies; // peers whose X-Forwarded-For is believed
    };

    // Where a request runs: on the I/O thread (trivial answers), on the general workers, or on
    // the password workers (slow hashing must not hold up everything else).
    enum class Lane { Inline, General, Passwords };

    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    using Classifier = std::function<Lane(const HttpRequest &)>;

    HttpServer(Limits limits, Handler handler, Classifier classifier);
    ~HttpServer();

    // Binds and starts serving; false with a message when it cannot.
    bool start(const std::string &host, int port, std::string *error);
    int port() const { return m_port; }
    // Stops accepting, ends connections that are not being answered, lets requests in progress
    // finish (queued ones answer 503), then closes everything. Bounded in time.
    void stop();

    struct Connection;
    struct Request;

private:
    struct Callbacks; // libmicrohttpd's callbacks, with its types
    friend struct Callbacks;

    static int64_t nowMs();
    void sweep();
    std::string clientAddressFor(const Connection &connection, const HttpRequest &request) const;
    bool isTrustedProxy(const std::string &address) const;
    void runJob(Request *request, MHD_Connection *connection);

    bool queue(MHD_Connection *c, const HttpResponse &response, bool close);

    const Limits m_limits;
    const Handler m_handler;
    const Classifier m_classifier;
    MHD_Daemon *m_daemon = nullptr;
    int m_port = 0;
    std::unique_ptr<WorkerPool> m_general;
    std::unique_ptr<WorkerPool> m_passwords;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_inProgress{0};
    std::atomic<uint64_t> m_handled{0};

    std::mutex m_connectionsMutex;
    std::unordered_set<Connection *> m_connections;
    std::unordered_map<std::string, unsigned> m_perAddress;

    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_sweepStop = false;
    std::thread m_sweeper;
};

} // namespace quillmere::server
