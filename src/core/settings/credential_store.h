#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace quillmere {

// Protected storage for secrets of the user (the session token). Every call ends: a store that
// cannot be reached answers "none" / false instead of hanging.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The saved text, or none when nothing is saved or the store cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

// The desktop's keychain (Secret Service) through QtKeychain. Never falls back to a file in
// the clear: when no keychain answers, nothing is kept across starts.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Quillmere"),
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};

// Secrets that live only as long as the object (tests, and machines without a keychain).
class InMemoryCredentialStore final : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false; // a keychain that cannot be reached when something is saved
    bool failRemoves = false; // a keychain that cannot be reached when the session ends
};

} // namespace quillmere
