#pragma once

#include "settings/installation_config.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere {

class CredentialStore;

// One chat-completion endpoint ready to call: the key is the secret sent as a bearer token.
struct AiProvider {
    QString apiKey;
    QUrl apiUrl;
    QString model;
};

// The streaming rotation (`apiConfigs`) and the entry of whole-answer calls.
struct AiProviders {
    QList<AiProvider> apiConfigs;
    std::optional<AiProvider> plain;
};

// Reads a key from a file that only its owner may read: a regular file of the current user with
// no permission bits for group or others. Anything else is refused (`whyNot` says why, without
// the key). Surrounding white space is dropped.
std::optional<QString> readOwnerOnlyKeyFile(const QString &path, QString *whyNot = nullptr);

// Turns the installation's endpoint settings into callable providers by fetching each key from
// its file or keychain entry. An entry whose key cannot be read is left out (with a console line
// that names the entry, never the key); an entry that names no key source gets an empty key.
QCoro::Task<AiProviders> resolveAiProviders(InstallationConfig config, CredentialStore *keychain);

} // namespace quillmere
