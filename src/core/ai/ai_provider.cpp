/*
 * Fetches the secret for each configured chat endpoint and builds the providers the AI client
 * calls. The endpoint settings are resolved one after another, each taking its key from an
 * owner-only file or from the keychain. An endpoint whose key cannot be had yields no value and
 * drops out without stopping the others.
 */
#include "ai_provider.h"

#include "settings/credential_store.h"
#include "support/console.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace quillmere {

std::optional<QString> readOwnerOnlyKeyFile(const QString &path, QString *whyNot) {
    auto refuse = [&](const QString &reason) -> std::optional<QString> {
        if (whyNot)
            *whyNot = reason;
        return std::nullopt;
    };
    const QFileInfo info(path);
    // QFileInfo follows symbolic links, so type, owner and permissions are those of the target.
    if (!info.exists() || !info.isFile())
        return refuse(QStringLiteral("no such file"));
    if (info.ownerId() != ::getuid())
        return refuse(QStringLiteral("the file belongs to another user"));
    const QFileDevice::Permissions open = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // One of the six bits is enough to refuse: mode 0640 fails on group read, while 0600 and 0400
    // pass.
    if (info.permissions() & open)
        return refuse(QStringLiteral("the file may be read or changed by others (chmod 600 it)"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("the file cannot be read"));
    const QString key = QString::fromUtf8(file.readAll()).trimmed();
    if (key.isEmpty())
        return refuse(QStringLiteral("the file is empty"));
    return key;
}

namespace {

// A key file takes precedence over a keychain entry, and a refused file does not fall back to the
// keychain. The arguments are copies because the coroutine can be suspended in the keychain read.
QCoro::Task<std::optional<AiProvider>> resolve(AiEndpointSetting setting, CredentialStore *keychain, QString name) {
    AiProvider provider{QString(), setting.url, setting.model};
    if (!setting.keyFile.isEmpty()) {
        QString why;
        const auto key = readOwnerOnlyKeyFile(setting.keyFile, &why);
        if (!key) {
            console(QStringLiteral("AI provider ") + name + QStringLiteral(" left out: key file ") + setting.keyFile +
                    QStringLiteral(": ") + why);
            co_return std::nullopt;
        }
        provider.apiKey = *key;
    } else if (!setting.keychainEntry.isEmpty()) {
        std::optional<QString> key;
        if (keychain)
            key = co_await keychain->read(setting.keychainEntry);
        // No keychain, no entry and an empty entry all end here.
        if (!key || key->isEmpty()) {
            console(QStringLiteral("AI provider ") + name + QStringLiteral(" left out: no key in the keychain under ") +
                    setting.keychainEntry);
            co_return std::nullopt;
        }
        provider.apiKey = *key;
    }
    co_return provider;
}

} // namespace

QCoro::Task<AiProviders> resolveAiProviders(InstallationConfig config, CredentialStore *keychain) {
    AiProviders out;
    // Keeps the order of the settings but closes gaps: if the second of three has no key, the
    // third moves to position 1.
    for (qsizetype i = 0; i < config.aiProviders().size(); ++i) {
        if (auto provider = co_await resolve(config.aiProviders().at(i), keychain, config.aiProviders().at(i).model))
            out.apiConfigs.append(*provider);
    }
    if (config.aiPlain())
        out.plain = co_await resolve(*config.aiPlain(), keychain, config.aiPlain()->model);
    co_return out;
}

} // namespace quillmere
