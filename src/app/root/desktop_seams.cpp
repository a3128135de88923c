/*
 * Hands out pointers to this object's own members, so it must stay in place and outlive whatever
 * uses the result; the null feedback leaves praise to the window's own effects.
 */
#include "desktop_seams.h"

#include "support/clock.h"
#include "support/random_source.h"

#include <QDesktopServices>

namespace quillmere {

AppSeams DesktopSeams::seams() {
    return AppSeams{
        .installation = InstallationConfig::load(),
        .network = &network,
        .clock = &Clock::system(),
        .random = &RandomSource::system(),
        .cache = &cache,
        .credentials = &keychain,
        .preferences = &preferences,
        .sound = &sound,
        .feedback = nullptr,
        .openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); },
        .userData = &userData,
    };
}

} // namespace quillmere
