#pragma once

#include <QByteArray>
#include <QHash>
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

// Counts failed logins per user name. After `maxFailures` failures within `windowMs` the name
// is locked until the window has passed; a successful login clears the count.
class LoginThrottle {
public:
    LoginThrottle(int maxFailures, qint64 windowMs) : m_maxFailures(maxFailures), m_windowMs(windowMs) {}

    bool isLocked(const QString &name, qint64 nowMs);
    void recordFailure(const QString &name, qint64 nowMs);
    void recordSuccess(const QString &name);

private:
    struct Entry {
        int failures = 0;
        qint64 firstFailureMs = 0;
    };
    void prune(qint64 nowMs);

    const int m_maxFailures;
    const qint64 m_windowMs;
    std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace quillmere::server
