#pragma once

#include "app_services.h"
#include "feedback/sound_service.h"
#include "settings/credential_store.h"
#include "settings/preferences_store.h"

#include <QNetworkAccessManager>

namespace quillmere {

// The desktop's side of every seam, owned in one place: the application uses all of it;
// benchmarks swap out what must stay off the user's files and keychain.
struct DesktopSeams {
    QNetworkAccessManager network;
    FilePreferencesStore preferences{FilePreferencesStore::defaultPath()};
    FileCacheStore cache{FileCacheStore::defaultDirectory()};
    // The outbox: user data, under $XDG_DATA_HOME/quillmere (owner-only, like the cache).
    FileCacheStore userData{FileCacheStore::defaultDataDirectory()};
    KeychainCredentialStore keychain;
    SoundEffectPlayer sound;

    // The installation file, the system clock and random source, and the members above.
    AppSeams seams();
};

} // namespace quillmere
