#include "credentials.h"

#include <QCryptographicHash>
#include <QThread>

#include <semaphore>

#include <sodium.h>

namespace quillmere::server {

namespace {
// Each Argon2id hash takes 64 MiB and a good part of a core; running many at once would only
// slow all of them and let a burst of logins exhaust memory.
std::counting_semaphore<64> &hashSlots() {
    static std::counting_semaphore<64> available(std::max(1, std::min(64, QThread::idealThreadCount())));
    return available;
}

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
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool passwords::verify(const QString &storedHash, const QString &password) {
    const QByteArray stored = storedHash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    SlotGuard slot;
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

QString tokens::generate() {
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray tokens::hash(QStringView token) {
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

bool LoginThrottle::isLocked(const QString &name, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(name);
    if (it == m_entries.cend())
        return false;
    if (nowMs - it->firstFailureMs >= m_windowMs) {
        m_entries.erase(it);
        return false;
    }
    return it->failures >= m_maxFailures;
}

void LoginThrottle::recordFailure(const QString &name, qint64 nowMs) {
    std::lock_guard lock(m_mutex);
    if (m_entries.size() > 100'000)
        prune(nowMs);
    Entry &e = m_entries[name];
    if (e.failures == 0 || nowMs - e.firstFailureMs >= m_windowMs)
        e = Entry{0, nowMs};
    ++e.failures;
}

void LoginThrottle::recordSuccess(const QString &name) {
    std::lock_guard lock(m_mutex);
    m_entries.remove(name);
}

void LoginThrottle::prune(qint64 nowMs) {
    m_entries.removeIf([&](const auto &it) { return nowMs - it.value().firstFailureMs >= m_windowMs; });
}

} // namespace quillmere::server
