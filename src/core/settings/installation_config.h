#pragma once

#include <QList>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

namespace quillmere {

// One chat-completion endpoint as the installation configures it. The key itself is never
// held here: only where to find it (a file only its owner can read, or a keychain entry).
struct AiEndpointSetting {
    QUrl url;              // the full chat-completions address (host + path)
    QString model;
    QString keyFile;       // path of a file holding the key
    QString keychainEntry; // name of a keychain entry holding the key
    bool operator==(const AiEndpointSetting &) const = default;
};

// Settings of the installation (not of the user): where the task server, the chat-completion
// providers and the published versions are. Read from
// "$XDG_CONFIG_HOME/quillmere/quillmere.conf"; see docs/configuration.md.
class InstallationConfig {
public:
    static inline const QString kDefaultServerUrl = QStringLiteral("http://127.0.0.1:8420");
    // Unless the installation names them, the update addresses are the task server's: it
    // publishes the version it was released with at "/version" and a download page at
    // "/download". When the task server is plain HTTP to another machine (no request goes
    // there), they fall back to these, which name no real host (.example never resolves), so the
    // update check reports that it could not reach one.
    static inline const QString kUnreachableUpdateStorageBaseUrl = QStringLiteral("https://updates.quillmere.example");
    static inline const QString kUnreachableDownloadPageUrl = QStringLiteral("https://quillmere.example/download");

    static QString defaultPath();
    // Missing file or keys give the defaults; a bad value is reported on the console and
    // replaced by its default.
    static InstallationConfig load(const QString &path);
    static InstallationConfig load() { return load(defaultPath()); }

    QUrl serverBaseUrl() const { return m_serverBaseUrl; }
    void setServerBaseUrl(const QUrl &url) { m_serverBaseUrl = url; }

    // The static host that publishes the current version (its file "/version"), and the page a
    // new version is downloaded from. Both are https://, or plain http:// only to this machine.
    QUrl updateStorageBaseUrl() const;
    void setUpdateStorageBaseUrl(const QUrl &url) { m_updateStorageBaseUrl = url; }
    QUrl versionFileUrl() const;
    QUrl downloadPageUrl() const;
    void setDownloadPageUrl(const QUrl &url) { m_downloadPageUrl = url; }

    // The streaming providers in rotation order, and the entry of whole-answer calls. Only
    // entries with a usable host are listed; the shipped defaults have models and paths but no
    // host, so an installation without [ai_*] settings has no provider at all.
    const QList<AiEndpointSetting> &aiProviders() const { return m_aiProviders; }
    const std::optional<AiEndpointSetting> &aiPlain() const { return m_aiPlain; }
    void setAiProviders(QList<AiEndpointSetting> providers) { m_aiProviders = std::move(providers); }
    void setAiPlain(std::optional<AiEndpointSetting> plain) { m_aiPlain = std::move(plain); }

    struct AiDefault {
        const char *model;
        const char *path;
    };
    // Models and endpoint paths of the four streaming positions and of the plain-call entry.
    static const std::array<AiDefault, 4> kAiProviderDefaults;
    static const AiDefault kAiPlainDefault;

private:
    void loadAi(const QSettings &file, const QString &path);

    QUrl m_serverBaseUrl{kDefaultServerUrl};
    std::optional<QUrl> m_updateStorageBaseUrl; // none: the task server's
    std::optional<QUrl> m_downloadPageUrl;      // none: the task server's "/download"
    QList<AiEndpointSetting> m_aiProviders;
    std::optional<AiEndpointSetting> m_aiPlain;
};

// A bearer token may travel only over HTTPS, or over plain HTTP to this machine.
bool isSafeForCredentials(const QUrl &url);

} // namespace quillmere
