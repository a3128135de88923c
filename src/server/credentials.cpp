/*
 * Hashes passwords and session tokens, slows repeated events per key and checks user names. The
 * Argon2id work in hash and verify shares one process-wide set of slots, so both block while the
 * slots are taken. RateLimiter and GrowingDelay each keep their entries in a QCache behind their
 * own mutex and take the time from the caller. Asking refusedFor counts nothing: the event has to
 * be reported separately.
 */
#include "credentials.h"

#include <QCryptographicHash>
#include <QThread>

#include <cstring>
#include <mutex>
#include <semaphore>

#include <sodium.h>

namespace quillmere::server {

namespace {
// Each Argon2id hash takes 64 MiB and a good part of a core; running many at once would only
// slow all of them and let a burst of logins exhaust memory.
std::counting_semaphore<64> &hashSlots() {
    // At least 1, or acquire would wait for ever, and at most 64, the semaphore's declared
    // maximum: 8 threads give 8 slots, 128 give 64.
    static std::counting_semaphore<64> available(std::max(1, std::min(64, QThread::idealThreadCount())));
    return available;
}

// The destructor also frees the slot when passwords::hash throws; a copy would free it twice.
struct SlotGuard {
    SlotGuard() { hashSlots().acquire(); }
    ~SlotGuard() { hashSlots().release(); }
    SlotGuard(const SlotGuard &) = delete;
    SlotGuard &operator=(const SlotGuard &) = delete;
};
} // namespace

bool passwords::initialise() { return sodium_init() >= 0; }

QString passwords::hash(const QString &password) {
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    SlotGuard slot;
    // A new salt is drawn on each call, so one password gives different strings and only verify
    // can compare them.
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool passwords::verify(const QString &storedHash, const QString &password) {
    const QByteArray stored = storedHash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    SlotGuard slot;
    // Salt and cost come from the stored string, so existing hashes still verify after the limits
    // used in hash change.
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

QString tokens::generate() {
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray tokens::hash(QStringView token) {
    // A fast hash without salt is enough for 256 random bits, and equal tokens give equal hashes,
    // which allows lookup by hash.
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

namespace {
unsigned char g_hashKey[crypto_shorthash_KEYBYTES];
std::once_flag g_hashKeyOnce;
} // namespace

quint64 keyedHash(QByteArrayView purpose, QByteArrayView a, QByteArrayView b) {
    // The key lives only in this process: results differ after a restart and must not be stored
    // for later runs.
    std::call_once(g_hashKeyOnce, [] { randombytes_buf(g_hashKey, sizeof g_hashKey); });
    // Lengths first, so ("ab", "c") and ("a", "bc") differ.
    QByteArray input;
    input.reserve(purpose.size() + a.size() + b.size() + 24);
    for (QByteArrayView part : {purpose, a, b}) {
        const quint64 n = quint64(part.size());
        input.append(reinterpret_cast<const char *>(&n), sizeof n);
        input.append(part.data(), part.size());
    }
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char *>(input.constData()), quint64(input.size()), g_hashKey);
    quint64 h = 0;
    std::memcpy(&h, out, sizeof h);
    return h;
}

RateLimiter::RateLimiter(int limit, qint64 windowMs, int capacity)
    : m_limit(limit), m_windowMs(windowMs), m_entries(capacity) {}

qint64 RateLimiter::refusedFor(quint64 key, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    const Entry *e = m_entries.object(key);
    if (!e)
        return 0;
    const qint64 ends = e->windowStartMs + m_windowMs;
    if (nowMs >= ends) {
        m_entries.remove(key);
        return 0;
    }
    // With a limit of 5 and a window of 900,000 ms opened at 0, a query at 600,000 returns 300,000
    // after five events and 0 after four.
    return e->count >= m_limit ? ends - nowMs : 0;
}

void RateLimiter::record(quint64 key, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    Entry *e = m_entries.object(key);
    // Later events leave the window's start alone, so they cannot prolong it. The cache owns the
    // entries: insert deletes the expired one it replaces.
    if (!e || nowMs >= e->windowStartMs + m_windowMs) {
        m_entries.insert(key, new Entry{1, nowMs});
        return;
    }
    ++e->count;
}

void RateLimiter::clear(quint64 key) {
    std::lock_guard lock(m_mutex);
    m_entries.remove(key);
}

int RateLimiter::count(quint64 key, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    const Entry *e = m_entries.object(key);
    return e && nowMs < e->windowStartMs + m_windowMs ? e->count : 0;
}

GrowingDelay::GrowingDelay(int free, qint64 firstDelayMs, qint64 maxDelayMs, qint64 windowMs, int capacity)
    : m_free(free), m_firstDelayMs(firstDelayMs), m_maxDelayMs(maxDelayMs), m_windowMs(windowMs),
      m_entries(capacity) {}

GrowingDelay::Entry *GrowingDelay::live(quint64 key, qint64 nowMs) {
    Entry *e = m_entries.object(key);
    if (e && nowMs - e->lastMs >= m_windowMs) {
        m_entries.remove(key);
        return nullptr;
    }
    return e;
}

qint64 GrowingDelay::refusedFor(quint64 key, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    const Entry *e = live(key, nowMs);
    if (!e || e->failures < m_free)
        return 0;
    // With 10 free failures, 1 s first and 60 s at most, 10 failures wait 1 s, 13 wait 8 s and 16
    // wait 60 s instead of 64. The cap of 30 keeps the shift in range.
    const int doublings = std::min(30, e->failures - m_free);
    const qint64 delay = std::min(m_maxDelayMs, m_firstDelayMs << doublings);
    return std::max<qint64>(0, e->lastMs + delay - nowMs);
}

void GrowingDelay::recordFailure(quint64 key, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    if (Entry *e = live(key, nowMs)) {
        ++e->failures;
        // Both the delay and the forgetting period restart here, unlike RateLimiter's fixed
        // window.
        e->lastMs = nowMs;
    } else {
        m_entries.insert(key, new Entry{1, nowMs});
    }
}

int GrowingDelay::failures(quint64 key, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    const Entry *e = live(key, nowMs);
    return e ? e->failures : 0;
}

void GrowingDelay::clear(quint64 key) {
    std::lock_guard lock(m_mutex);
    m_entries.remove(key);
}

int RateLimiter::size() {
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

const char *names::problem(const QString &name) {
    if (name.trimmed().isEmpty())
        return "user name must not be blank";
    if (name.size() > kMaxNameLength)
        return "user name too long";
    if (name.front().isSpace() || name.back().isSpace())
        return "user name must not begin or end with spaces";
    bool visible = false;
    // Code points, not UTF-16 units: a letter outside the basic plane would otherwise arrive as
    // two surrogates and be refused.
    for (const char32_t ch : name.toUcs4()) {
        switch (QChar::category(ch)) {
        // Control and format characters (NUL, line breaks, bidirectional overrides, zero-width
        // characters) make names that look alike or break the places that show them.
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return "user name must not contain control or invisible characters";
        // Allowed, but not enough alone: "a" with U+0301 passes, while U+0301 by itself is refused
        // as blank.
        case QChar::Separator_Space:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
            break;
        default:
            visible = true;
        }
    }
    if (!visible)
        return "user name must not be blank";
    return nullptr;
}

QString names::normalized(const QString &name) { return name.normalized(QString::NormalizationForm_C); }

} // namespace quillmere::server
