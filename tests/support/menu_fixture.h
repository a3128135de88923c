#pragma once
// A menu view model over a store fixture, with the version it reports, where it asks for the
// published one and where it records the pages it opened. Only tests that link the QML module
// include this.

#include "menu_view_model.h"
#include "screen_fixture.h"

#include <memory>

namespace quillmere::test {

// The version the build reports, and the one a task server publishes unless told otherwise.
inline const QString kBuildVersion = QStringLiteral(QUILLMERE_VERSION);

inline std::unique_ptr<MenuViewModel> menuFor(StoreFixture &fx, QList<QUrl> *opened, const QString &version,
                                              const QUrl &versionFile, const QUrl &downloadPage = {}) {
    ScreenServices services = screenServices(fx);
    services.version = version;
    services.versionFileUrl = versionFile;
    services.downloadPageUrl = downloadPage;
    services.openUrl = [opened](const QUrl &url) {
        *opened << url;
        return true;
    };
    return std::make_unique<MenuViewModel>(services);
}

} // namespace quillmere::test
