/*
 * Bundles the configuration loaded at the time of the call with plain pointers to this object's
 * own services and to the system clock and random source; feedback stays null.
 */
#include "desktop_seams.h"

#include "support/clock.h"
#include "support/random_source.h"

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
    };
}

} // namespace quillmere
