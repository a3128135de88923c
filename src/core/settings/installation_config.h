#pragma once

#include <QString>
#include <QUrl>

namespace quillmere {

// Settings of the installation (not of the user): where the task server is. Read from
// "$XDG_CONFIG_HOME/quillmere/quillmere.conf"; see docs/configuration.md.
class InstallationConfig {
public:
    static inline const QString kDefaultServerUrl = QStringLiteral("http://127.0.0.1:8420");

    static QString defaultPath();
    // Missing file or keys give the defaults; a bad value is reported on the console and
    // replaced by its default.
    static InstallationConfig load(const QString &path);
    static InstallationConfig load() { return load(defaultPath()); }

    QUrl serverBaseUrl() const { return m_serverBaseUrl; }
    void setServerBaseUrl(const QUrl &url) { m_serverBaseUrl = url; }

private:
    QUrl m_serverBaseUrl{kDefaultServerUrl};
};

// A bearer token may travel only over HTTPS, or over plain HTTP to this machine.
bool isSafeForCredentials(const QUrl &url);

} // namespace quillmere
