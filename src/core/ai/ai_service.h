#pragma once

#include "ai_helper.h"
#include "ai_provider.h"
#include "settings/installation_config.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace quillmere {

class CredentialStore;
class PreferencesStore;

// The one chat service the user sets up in the application (address, model, key). It serves
// every AI call of a kind the installation file names no provider for. Address and model are
// preferences of the desktop user; the key lives only in the keychain, under one entry per
// desktop user (every task-server account this user logs in with shares the service, as it
// shares the other preferences).
class AiService : public QObject {
    Q_OBJECT

public:
    static inline const QString kUrlKey = QStringLiteral("ai_service_url");
    static inline const QString kModelKey = QStringLiteral("ai_service_model");
    static inline const QString kKeychainEntry = QStringLiteral("ai_service_key");
    static constexpr std::chrono::milliseconds kTestLimit{10000};

    // The typed address as the chat-completions address that is stored and called: a base such
    // as https://host/v1 gets "/chat/completions"; an address already ending so is kept. None,
    // with the reason in Chinese, for one that cannot be used (not http(s), no host, plain HTTP
    // to another machine, a query or fragment).
    static std::optional<QUrl> chatUrl(const QString &typed, QString *whyNot);
    // What the key field holds, trimmed; a key with blanks or line breaks inside is refused.
    static std::optional<QString> cleanKey(const QString &typed, QString *whyNot);

    AiService(PreferencesStore *preferences, CredentialStore *keychain, AiHelper *ai,
              const InstallationConfig &installation, QObject *parent = nullptr);

    // The stored service; an empty address when none is set.
    QUrl url() const;
    QString model() const;
    bool isSet() const { return !url().isEmpty(); }
    // The installation file names providers for every kind of call: what is set here is not used.
    bool installationWins() const;
    // The installation file names providers for some kind of call: those calls use the file's.
    bool installationNamesProviders() const;

    // How long "测试连接" waits (kTestLimit unless a test says otherwise).
    void setTestLimit(std::chrono::milliseconds limit) { m_testLimit = limit; }

    // Whether a key is in the keychain (none when the keychain cannot be read).
    QCoro::Task<std::optional<bool>> hasKey();

    struct Result {
        bool ok = false;
        QString text; // in Chinese
    };
    // Stores address and model, and the key when one is typed (an empty key keeps the saved
    // one). Bad input, or a key the keychain did not take, changes nothing.
    QCoro::Task<Result> save(QString address, QString model, QString key);
    // Removes the service and its key.
    QCoro::Task<Result> clear();
    // One small request to the typed service (the saved key when none is typed), within
    // the test limit. Bad input ends without a request.
    QCoro::Task<AiHelper::Outcome> test(QString address, QString model, QString key);

    // Builds the providers of every AI call: the installation's where it names them, this
    // service for the rest (when one is set). Reads the keys; never shows them.
    static QCoro::Task<AiProviders> loadProviders(InstallationConfig installation, CredentialStore *keychain,
                                                  QUrl ownUrl, QString ownModel);

signals:
    void changed();

private:
    PreferencesStore *m_preferences;
    CredentialStore *m_keychain;
    QPointer<AiHelper> m_ai;
    InstallationConfig m_installation;
    std::chrono::milliseconds m_testLimit = kTestLimit;
};

} // namespace quillmere
