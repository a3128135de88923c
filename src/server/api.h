#pragma once

#include "credentials.h"
#include "http_server.h"
#include "storage.h"

#include <QByteArray>
#include <QCache>
#include <QHash>

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::server {

// Largest request body accepted; larger ones get 413, also when sent in chunks.
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;
// The largest amount of points one request may add or take.
inline constexpr qint64 kMaxPointsPerRequest = 1'000'000'000LL;

// Rendered account bundles (without "time") per user and day, valid while the account's data
// version is unchanged. Bounded in bytes, least recently used first out; a bundle larger than a
// quarter of the budget is not kept at all, so one huge account cannot push out everyone else.
class BundleCache {
public:
    // Renderings up to this size are also kept whole, followed by the latest "time", so that an
    // answer is one array the HTTP layer writes with its head in one system call.
    static constexpr qint64 kMaxWholeBytes = 256 * 1024;

    explicit BundleCache(qint64 maxBytes) : m_maxBytes(maxBytes) {}
    // A null array when there is no entry for this version.
    QByteArray find(qint64 userId, qint64 day, qint64 version);
    // The rendering followed by `tail`, as one array shared by the answers with the same tail
    // (the same millisecond); null when there is no entry for this version or it is too large
    // to be copied once per tail.
    QByteArray findWhole(qint64 userId, qint64 day, qint64 version, std::string_view tail);

    // Renderings up to this size are also kept compressed for clients that accept gzip.
    static constexpr qint64 kMaxGzipBytes = 4 * 1024 * 1024;
    // A gzip member's start: its header and the rendering deflated up to a sync point (byte
    // aligned, no final block), so an answer only appends its tail and the trailer.
    struct Gzip {
        QByteArray head;
        quint32 crc = 0;   // of the uncompressed rendering
        qint64 size = 0;   // of the uncompressed rendering
    };
    // Compresses the rendering now (outside the lock) when it has not been yet and `compress`;
    // nothing when there is no entry for this version, it is too large, or it is not
    // compressed yet and `compress` is false.
    std::optional<Gzip> findGzip(qint64 userId, qint64 day, qint64 version, bool compress);
    void store(qint64 userId, qint64 day, qint64 version, const QByteArray &json);
    qint64 bytes();

private:
    struct Entry {
        qint64 userId;
        qint64 day;
        qint64 version;
        QByteArray json;
        QByteArray whole; // json + tail of the last findWhole; counted in the budget
        std::string tail;
        Gzip gzip; // its head is null until first asked for
    };
    static qint64 sizeOf(const Entry &e) {
        return qint64(e.json.size()) + qint64(e.whole.size()) + qint64(e.gzip.head.size()) + 128;
    }
    using Key = QPair<qint64, qint64>;
    void evictTo(qint64 budget);

    const qint64 m_maxBytes;
    std::mutex m_mutex;
    std::list<Entry> m_lru; // most recent first
    QHash<Key, std::list<Entry>::iterator> m_index;
    qint64 m_bytes = 0;
};

// The HTTP interface: parses and checks requests, asks the storage, writes answers.
class Api {
public:
    struct Settings {
        qint64 tokenLifetimeMs = 30LL * 24 * 3600 * 1000;
        int loginMaxFailures = 5;             // per user name and client address
        int loginMaxFailuresPerAddress = 50;  // per client address, whatever the names
        qint64 loginWindowMs = 15 * 60 * 1000;
        // Failed logins for one name, from anywhere, before each further guess waits (1 s,
        // doubling up to a minute).
        int loginNameFreeFailures = 10;
        int registerMaxPerAddress = 20;
        qint64 registerWindowMs = 3600 * 1000;
        qint64 bundleCacheBytes = 256LL * 1024 * 1024;
        // Announced by GET /version and named by GET /download (checked by the options).
        std::string publishedVersion = QUILLMERE_VERSION;
    };

    Api(Storage &storage, Settings settings);

    HttpResponse handle(const HttpRequest &request);
    // Which threads a request should run on, whose turn it takes (its account when the token is
    // known, else its address) and, for logins, how early it runs. Runs on the I/O threads.
    HttpServer::Lane classify(HttpRequest &request);
    // The answer when it can be given on the event loop without waiting: a bundle already
    // rendered, with the token checked on a free local database connection. Otherwise none, and
    // the request goes to the workers.
    std::optional<HttpResponse> quickAnswer(const HttpRequest &request);

    struct Call {
        const HttpRequest &req;
        std::string_view pathId; // the number at the end of the path, for routes that have one
        qint64 userId = 0;
        qint64 dataVersion = -1; // the account's, read with the token
    };
private:
    std::optional<TokenInfo> authenticate(const HttpRequest &req);
    void rememberQueueKey(const QByteArray &tokenHash, qint64 userId);

    void registerUser(const Call &c, HttpResponse &res);
    void login(const Call &c, HttpResponse &res);
    void logout(const Call &c, HttpResponse &res);
    void updateDescription(const Call &c, HttpResponse &res);
    void myData(const Call &c, HttpResponse &res);
    void completedTodos(const Call &c, HttpResponse &res);
    void createTodos(const Call &c, HttpResponse &res);
    void updateTodo(const Call &c, HttpResponse &res);
    void deleteTodo(const Call &c, HttpResponse &res);
    void setFocus(const Call &c, HttpResponse &res);
    void updateIndex(const Call &c, HttpResponse &res);
    void addPoints(const Call &c, HttpResponse &res);
    void deductPoints(const Call &c, HttpResponse &res);
    void createRewardItem(const Call &c, HttpResponse &res);
    void deleteRewardItem(const Call &c, HttpResponse &res);
    void setRewardPool(const Call &c, HttpResponse &res);
    void setTips(const Call &c, HttpResponse &res);
    void listTemplates(const Call &c, HttpResponse &res);
    void createTemplate(const Call &c, HttpResponse &res);
    void updateTemplate(const Call &c, HttpResponse &res);
    void deleteTemplate(const Call &c, HttpResponse &res);
    void reorderTemplates(const Call &c, HttpResponse &res);

    Storage &m_storage;
    const Settings m_settings;
    RateLimiter m_loginPairs;     // (name, address)
    RateLimiter m_loginAddresses; // address
    RateLimiter m_registrations;  // address
    GrowingDelay m_loginNames;    // name, across addresses
    RateLimiter m_knownSources;   // (name, address) pairs that have logged in: not slowed by m_loginNames
    BundleCache m_bundles;
    // Which account a token belongs to, for queueing only (authorisation always asks the
    // database). Bounded; a stale entry only puts a request in another account's turn.
    std::mutex m_queueKeysMutex;
    QCache<QByteArray, qint64> m_queueKeys{100'000};
};

} // namespace quillmere::server
