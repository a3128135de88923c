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

InstallationConfig InstallationConfig::load(const QString &path) {
    InstallationConfig config;
    const QSettings file(path, QSettings::IniFormat);
    const QString server = file.value(QStringLiteral("server/base_url")).toString().trimmed();
    if (!server.isEmpty()) {
        QUrl url(server, QUrl::StrictMode);
        while (url.path().endsWith(QLatin1Char('/')))
            url.setPath(url.path().chopped(1));
        if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty())
            console(QStringLiteral("Ignoring server/base_url in ") + path +
                    QStringLiteral(": not an http(s) address; using ") + kDefaultServerUrl);
        else
            config.m_serverBaseUrl = url;
    }
    return config;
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
