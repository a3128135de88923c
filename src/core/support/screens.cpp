/*
 * Expands the QUILLMERE_SCREENS list into strings once, on first use, and checks names against it,
 * case-sensitively.
 */
#include "screens.h"

namespace quillmere::Screens {

const QStringList &all() {
#define QUILLMERE_SCREEN_ENTRY(name) QStringLiteral(#name),
    static const QStringList names{QUILLMERE_SCREENS(QUILLMERE_SCREEN_ENTRY)};
#undef QUILLMERE_SCREEN_ENTRY
    return names;
}

bool isKnown(const QString &name) { return all().contains(name); }

} // namespace quillmere::Screens
