#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCache>
#include <QString>

#include <mutex>

namespace quillmere::server {

// Argon2id password hashes (libsodium's string form, salt and parameters included).
namespace passwords {
// Must be called once before any other function here; false when libsodium cannot start.
bool initialise();
QString hash(const QString &password);
bool verify(const QString &storedHash, const QString &password);
} // namespace passwords

// Session tokens: 256 random bits, handed out as URL-safe base64. Only their hash is stored.
namespace tokens {
QString generate();
QByteArray hash(QStringView token);
} // namespace tokens

// A keyed 64-bit hash (SipHash, with a key drawn at start-up): clients cannot choose texts that
// collide, and the texts themselves are never kept.
quint64 keyedHash(QByteArrayView purpose, QByteArrayView a, QByteArrayView b = {});

// Counts events per key within a fixed window that starts at a key's first event. After `limit`
// events the key is refused until its window ends. Holds at most `capacity` keys: when full, the
// least recently counted key is forgotten, so memory stays fixed whatever clients send.
class RateLimiter {
public:
    RateLimiter(int limit, qint64 windowMs, int capacity = 50'000);

    // Milliseconds until the key is allowed again; 0 when it is allowed now.
    qint64 refusedFor(quint64 key, qint64 nowMs);
    void record(quint64 key, qint64 nowMs);
    void clear(quint64 key);
    // Events counted for the key in its present window.
    int count(quint64 key, qint64 nowMs);
    int size();

private:
    struct Entry {
        int count = 0;
        qint64 windowStartMs = 0;
    };
    const int m_limit;
    const qint64 m_windowMs;
    std::mutex m_mutex;
    QCache<quint64, Entry> m_entries;
};

// Failed guesses at one account, from wherever they come: after `free` failures each further
// guess waits twice as long as the one before (up to `maxDelay`) instead of locking the account,
// so an attacker slows to a crawl and cannot keep the owner out for long. Failures are forgotten
// `windowMs` after the last one. Fixed capacity, like RateLimiter.
class GrowingDelay {
public:
    GrowingDelay(int free, qint64 firstDelayMs, qint64 maxDelayMs, qint64 windowMs, int capacity = 50'000);
    // Milliseconds until the next guess may be evaluated; 0 now.
    qint64 refusedFor(quint64 key, qint64 nowMs);
    void recordFailure(quint64 key, qint64 nowMs);
    int failures(quint64 key, qint64 nowMs);
    void clear(quint64 key);

private:
    struct Entry {
        int failures = 0;
        qint64 lastMs = 0;
    };
    Entry *live(quint64 key, qint64 nowMs); // under the lock
    const int m_free;
    const qint64 m_firstDelayMs;
    const qint64 m_maxDelayMs;
    const qint64 m_windowMs;
    std::mutex m_mutex;
    QCache<quint64, Entry> m_entries;
};

// User names: what registration accepts, and the one form they are stored in.
namespace names {
inline constexpr int kMaxNameLength = 100;   // UTF-16 code units
inline constexpr int kMaxPasswordLength = 1000;
inline constexpr int kMinNewPasswordLength = 8; // characters; older accounts log in as before
// Why a new name is refused (blank, control or format characters, …); nullptr when it is fine.
const char *problem(const QString &name);
// Unicode NFC: the same name typed on different systems is one account.
QString normalized(const QString &name);
} // namespace names

} // namespace quillmere::server
