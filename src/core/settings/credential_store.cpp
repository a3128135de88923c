#include "credential_store.h"

#include "support/console.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace quillmere {

namespace {

// Runs a keychain job to its end or to the time limit. A locked keyring with a display can
// wait forever for a password dialog; the limit keeps start-up and logout moving.
QCoro::Task<bool> runJob(QKeychain::Job *job, std::chrono::milliseconds timeout) {
    job->setAutoDelete(false);
    auto finished = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    const auto result = co_await std::move(finished);
    co_return result.has_value();
}

// A job the store stopped waiting for is still running: the keyring answers whenever its prompt
// is answered. It stays alive until then and deletes itself after its last signal.
template <typename JobT>
void abandon(std::unique_ptr<JobT> job) {
    job.release()->setAutoDelete(true);
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_timeout(timeout) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setKey(key);
    if (!co_await runJob(job.get(), m_timeout)) {
        console(QStringLiteral("Keychain did not answer in time; the session is not restored"));
        abandon(std::move(job));
        co_return std::nullopt;
    }
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError) {
        console(QStringLiteral("Keychain unavailable: ") + job->errorString());
        co_return std::nullopt;
    }
    co_return job->textData();
}

QCoro::Task<bool> KeychainCredentialStore::write(QString key, QString value) {
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setKey(key);
    job->setTextData(value);
    if (!co_await runJob(job.get(), m_timeout)) {
        console(QStringLiteral("Keychain did not answer in time; the session is kept for this run only"));
        abandon(std::move(job));
        co_return false;
    }
    if (job->error() != QKeychain::NoError) {
        console(QStringLiteral("Keychain unavailable, the session is kept for this run only: ") + job->errorString());
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> KeychainCredentialStore::remove(QString key) {
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    job->setKey(key);
    if (!co_await runJob(job.get(), m_timeout)) {
        abandon(std::move(job));
        co_return false;
    }
    co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

QCoro::Task<std::optional<QString>> InMemoryCredentialStore::read(QString key) {
    if (failReads || !values.contains(key))
        co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<bool> InMemoryCredentialStore::write(QString key, QString value) {
    if (failWrites)
        co_return false;
    values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> InMemoryCredentialStore::remove(QString key) {
    if (failRemoves)
        co_return false;
    values.remove(key);
    co_return true;
}

} // namespace quillmere
