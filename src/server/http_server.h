#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct sockaddr_storage;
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
    // Set by the classifier. Requests with the same key (an account, or an address when the
    // account is not known yet) take turns with other keys rather than queueing before them.
    std::string queueKey;
    // Password lane only: lower runs first (a source that has failed often waits behind one that
    // has not).
    int priority = 0;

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

// A pool of threads with a fair queue. Each job has a key (an account, or an address) and the
// client's address; no key and no address may have more than its share of the threads running,
// and keys with work take turns, so one account's heavy requests queue behind each other, not in
// front of everyone else's. Optionally the queue is bounded and ordered by priority: when full,
// the worst queued job is refused to make room for a better one.
class WorkerPool {
public:
    struct Options {
        int threads = 4;
        int maxRunningPerKey = 1;
        int maxRunningPerAddress = 2;
        size_t maxQueued = 0;       // 0: unbounded (each connection has one request at most)
        size_t maxQueuedPerKey = 0; // 0: unbounded
        size_t maxQueuedPerAddress = 0;
        bool byPriority = false;    // lowest priority value first rather than turns between keys
    };
    struct Job {
        std::string key;
        std::string address;
        int priority = 0;
        std::function<void()> run;
        std::function<void()> refuse; // called instead of run when the job is not taken or dropped
    };

    explicit WorkerPool(Options options);
    ~WorkerPool();
    // The job runs later, or is refused (now or later, on this or another thread).
    void submit(Job job);
    // Refuses what is queued, lets running jobs end, then joins the threads.
    void stop();
    size_t queued();

private:
    struct Queued {
        Job job;
        uint64_t seq;
    };
    struct KeyState {
        std::deque<Queued> jobs;
        int running = 0;
    };
    void run();
    bool eligible(const std::string &key, const KeyState &state);
    // The next job to run, under the lock; false when none may run now.
    bool take(Job &out);
    void dropWorst(std::vector<Job> &refused);
    void forget(const std::string &key);

    const Options m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<std::string, KeyState> m_keys;
    std::unordered_map<std::string, int> m_runningByAddress;
    std::unordered_map<std::string, size_t> m_queuedByAddress;
    std::list<std::string> m_turns; // keys with queued jobs, next turn first
    size_t m_queued = 0;
    int m_running = 0;
    uint64_t m_nextSeq = 0;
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
        // Password lane: how many logins and registrations may wait, in all and per source.
        size_t passwordQueue = 128;
        size_t passwordQueuePerAddress = 4;
        // Unsent answers held in memory at most; past it the connections that have been
        // waiting longest for their client to read are closed.
        size_t maxHeldAnswerBytes = 256 * 1024 * 1024;
        std::vector<std::string> trustedProxies; // peers whose X-Forwarded-For is believed
    };

    // Where a request runs: on the I/O thread (trivial answers), on the general workers, or on
    // the password workers (slow hashing must not hold up everything else).
    enum class Lane { Inline, General, Passwords };

    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    // Picks the lane and may set the request's queue key and priority.
    using Classifier = std::function<Lane(HttpRequest &)>;

    // Asked on the event loop before a request goes to the workers; an answer it gives is sent
    // at once. It must not wait for anything.
    using QuickPath = std::function<std::optional<HttpResponse>(const HttpRequest &)>;

    HttpServer(Limits limits, Handler handler, Classifier classifier, QuickPath quick = {});
    ~HttpServer();

    // Binds and starts serving; false with a message when it cannot.
    bool start(const std::string &host, int port, std::string *error);
    // Serves a socket that is already bound and listening (handed over by a service manager).
    bool startOnSocket(int listenFd, std::string *error);
    // The address and port served, once started.
    const std::string &host() const { return m_host; }
    int port() const { return m_port; }
    // Stops accepting, ends connections that are not being answered, lets requests in progress
    // finish (queued ones answer 503), then closes everything. Bounded in time.
    void stop();

    struct Connection;
    struct Request;
    struct ResponseData;

private:
    struct Callbacks; // libmicrohttpd's callbacks, with its types
    friend struct Callbacks;

    bool startDaemon(sockaddr_storage address, int listenFd);
    static int64_t nowMs();
    void sweep();
    std::string clientAddressFor(const Connection &connection, const HttpRequest &request) const;
    bool isTrustedProxy(const std::string &address) const;
    // Runs the handler, or answers 503 with `refusal` when the job was not taken.
    void runJob(Request *request, MHD_Connection *connection, const char *refusal);

    bool queue(MHD_Connection *c, const HttpResponse &response, bool close);
    // Called with the connection mutex held: makes room for new connections near the limit.
    void evictForRoom();
    void cutSlowReaders(int64_t now);
    void holdAnswer(const QByteArray &shared, size_t privateBytes, int sign);

public:
    // Bytes of unsent answers held now (shared renderings counted once); for tests and the log.
    size_t heldAnswerBytes() const { return m_heldBytes; }

private:

    const Limits m_limits;
    const Handler m_handler;
    const Classifier m_classifier;
    const QuickPath m_quick;
    MHD_Daemon *m_daemon = nullptr;
    int m_port = 0;
    std::string m_host;
    std::unique_ptr<WorkerPool> m_general;
    std::unique_ptr<WorkerPool> m_passwords;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_inProgress{0};
    std::atomic<uint64_t> m_handled{0};

    std::mutex m_connectionsMutex;
    std::unordered_set<Connection *> m_connections;
    std::unordered_map<std::string, unsigned> m_perAddress;
    uint64_t m_nextConnectionSerial = 0;

    // Shared renderings that answers hold, counted once however many answers hold them.
    std::mutex m_heldMutex;
    std::unordered_map<const void *, std::pair<size_t, int>> m_heldShared; // data -> (bytes, holders)
    std::atomic<size_t> m_heldBytes{0};

    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_sweepStop = false;
    std::thread m_sweeper;
};

} // namespace quillmere::server
