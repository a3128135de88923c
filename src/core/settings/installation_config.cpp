#include "installation_config.h"

#include "support/console.h"

#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>

namespace quillmere {

QString InstallationConfig::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quillmere/quillmere.conf");
}

const std::array<InstallationConfig::AiDefault, 4> InstallationConfig::kAiProviderDefaults = {{
    {"Qwen/Qwen2.5-VL-32B-Instruct", "/v1/chat/completions"},
    {"abab6.5s-chat", "/v1/text/chatcompletion_v2"},
    {"deepseek-v3-250324", "/api/v3/chat/completions"},
    {"doubao-seed-1-6-lite-251015", "/api/v3/chat/completions"},
}};
const InstallationConfig::AiDefault InstallationConfig::kAiPlainDefault = {"doubao-1-5-lite-32k-250115",
                                                                          "/api/v3/chat/completions"};

namespace {

// The raw keys of one [ai_*] group; empty where the file says nothing.
struct AiGroup {
    QString host, path, model, keyFile, keychain;
};

AiGroup readAiGroup(const QSettings &file, const QString &group) {
    auto get = [&](const char *key) {
        return file.value(group + QLatin1Char('/') + QLatin1String(key)).toString().trimmed();
    };
    return {get("host"), get("path"), get("model"), get("key_file"), get("key_keychain")};
}

// Fills what `group` leaves open from `fallback` (host and key only: the fourth position and
// the plain-call entry share the third position's endpoint host and key unless told otherwise).
void inheritHostAndKey(AiGroup &group, const AiGroup &fallback) {
    if (group.host.isEmpty())
        group.host = fallback.host;
    if (group.keyFile.isEmpty() && group.keychain.isEmpty()) {
        group.keyFile = fallback.keyFile;
        group.keychain = fallback.keychain;
    }
}

std::optional<AiEndpointSetting> toEndpoint(const AiGroup &group, const InstallationConfig::AiDefault &defaults,
                                            const QString &name, const QString &path) {
    if (group.host.isEmpty())
        return std::nullopt; // not configured
    QUrl url(group.host, QUrl::StrictMode);
    const QString endpointPath = group.path.isEmpty() ? QString::fromLatin1(defaults.path) : group.path;
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty()) {
        console(QStringLiteral("Ignoring [") + name + QStringLiteral("] in ") + path +
                QStringLiteral(": host is not an http(s) address"));
        return std::nullopt;
    }
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + (endpointPath.startsWith(QLatin1Char('/')) ? endpointPath : QLatin1Char('/') + endpointPath));
    if (!isSafeForCredentials(url)) {
        console(QStringLiteral("Ignoring [") + name + QStringLiteral("] in ") + path +
                QStringLiteral(": the key would travel over plain HTTP to another machine; use https://"));
        return std::nullopt;
    }
    AiEndpointSetting setting;
    setting.url = url;
    setting.model = group.model.isEmpty() ? QString::fromLatin1(defaults.model) : group.model;
    setting.keyFile = group.keyFile;
    setting.keychainEntry = group.keychain;
    return setting;
}

enum class Trailing { Keep, Trim };
enum class Transport { Any, Safe };

// The http(s) address under `key`, or none when the file says nothing there or gives an
// address that cannot be used (with a console line naming the default that stays). A base
// address loses its trailing slashes, so paths append to it. With Transport::Safe, plain HTTP
// is accepted only to this machine, by the rule a bearer token follows.
std::optional<QUrl> readHttpUrl(const QSettings &file, const QString &key, const QString &path,
                                const QString &fallback, Trailing trailing, Transport transport) {
    const QString text = file.value(key).toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (trailing == Trailing::Trim)
        while (url.path().endsWith(QLatin1Char('/')))
            url.setPath(url.path().chopped(1));
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty()) {
        console(QStringLiteral("Ignoring ") + key + QStringLiteral(" in ") + path +
                QStringLiteral(": not an http(s) address; using ") + fallback);
        return std::nullopt;
    }
    if (transport == Transport::Safe && !isSafeForCredentials(url)) {
        console(QStringLiteral("Ignoring ") + key + QStringLiteral(" in ") + path +
                QStringLiteral(": plain HTTP to another machine, where anyone on the way could change the answer; "
                               "use https://; using ") +
                fallback);
        return std::nullopt;
    }
    return url;
}

} // namespace

InstallationConfig InstallationConfig::load(const QString &path) {
    InstallationConfig config;
    const QSettings file(path, QSettings::IniFormat);
    config.loadAi(file, path);
    // The task server's address is checked for safety where the token would be sent, so that
    // start-up can say why nothing reaches it.
    if (auto url = readHttpUrl(file, QStringLiteral("server/base_url"), path, kDefaultServerUrl, Trailing::Trim,
                               Transport::Any))
        config.m_serverBaseUrl = *url;
    // A version answer or a download link from plain HTTP could be swapped on the way, and lead
    // the user to download something else.
    if (auto url = readHttpUrl(file, QStringLiteral("update/storage_base_url"), path,
                               QStringLiteral("the task server's address"), Trailing::Trim, Transport::Safe))
        config.m_updateStorageBaseUrl = *url;
    if (auto url = readHttpUrl(file, QStringLiteral("update/download_page_url"), path,
                               QStringLiteral("the task server's download page"), Trailing::Keep, Transport::Safe))
        config.m_downloadPageUrl = *url;
    return config;
}

QUrl InstallationConfig::updateStorageBaseUrl() const {
    if (m_updateStorageBaseUrl)
        return *m_updateStorageBaseUrl;
    return isSafeForCredentials(m_serverBaseUrl) ? m_serverBaseUrl : QUrl(kUnreachableUpdateStorageBaseUrl);
}

QUrl InstallationConfig::downloadPageUrl() const {
    if (m_downloadPageUrl)
        return *m_downloadPageUrl;
    if (!isSafeForCredentials(m_serverBaseUrl))
        return QUrl(kUnreachableDownloadPageUrl);
    QUrl url = m_serverBaseUrl;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QStringLiteral("/download"));
    return url;
}

QUrl InstallationConfig::versionFileUrl() const {
    QUrl url = updateStorageBaseUrl();
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QStringLiteral("/version"));
    return url;
}

void InstallationConfig::loadAi(const QSettings &file, const QString &path) {
    QList<AiGroup> groups;
    for (int i = 0; i < int(kAiProviderDefaults.size()); ++i)
        groups.append(readAiGroup(file, QStringLiteral("ai_provider_%1").arg(i + 1)));
    inheritHostAndKey(groups[3], groups[2]);
    for (int i = 0; i < groups.size(); ++i) {
        if (auto endpoint = toEndpoint(groups.at(i), kAiProviderDefaults.at(i), QStringLiteral("ai_provider_%1").arg(i + 1), path))
            m_aiProviders.append(*endpoint);
    }
    AiGroup plain = readAiGroup(file, QStringLiteral("ai_plain"));
    inheritHostAndKey(plain, groups.at(2));
    m_aiPlain = toEndpoint(plain, kAiPlainDefault, QStringLiteral("ai_plain"), path);
}

bool isSafeForCredentials(const QUrl &url) {
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace quillmere
