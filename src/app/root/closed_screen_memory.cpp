#include "closed_screen_memory.h"

#include "support/navigator.h"

#include <QFile>
#include <QQmlEngine>

#include <malloc.h>
#include <sys/mman.h>

namespace quillmere {

namespace {

bool isFontFile(QByteArrayView path) {
    for (const char *suffix : {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".pcf", ".pcf.gz", ".woff", ".woff2"})
        if (path.endsWith(suffix))
            return true;
    return false;
}

} // namespace

int ClosedScreenMemory::dropFontPages() {
    // A drawn glyph faults in the pages of the font file around its outline (some 64 KiB each),
    // so every new character leaves its share of a 20 MB CJK file resident. Once the glyphs are
    // in the scene graph's caches those pages are only the kernel's file cache: let the mapping
    // go, and the next new glyph reads its pages again from that cache. Read-only mappings only:
    // a written private page would be lost.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    int dropped = 0;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // "start-end perms offset dev inode path"; the path may hold spaces.
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype slash = line.indexOf('/');
        if (fields.size() < 6 || slash < 0 || fields.at(1).contains('w') || !isFontFile(line.mid(slash).trimmed()))
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        bool startOk = false;
        bool endOk = false;
        const quintptr start = range.value(0).toULongLong(&startOk, 16);
        const quintptr end = range.value(1).toULongLong(&endOk, 16);
        if (!startOk || !endOk || end <= start)
            continue;
        if (madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED) == 0)
            ++dropped;
    }
    return dropped;
}

ClosedScreenMemory::ClosedScreenMemory(QObject *parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &ClosedScreenMemory::trimNow);
    m_release.setSingleShot(true);
    m_release.setInterval(100);
    connect(&m_release, &QTimer::timeout, this, &ClosedScreenMemory::release);
}

void ClosedScreenMemory::watch(Navigator *navigator, QQmlEngine *engine) {
    m_engine = engine;
    const auto later = [this] { m_timer.start(); };
    connect(navigator, &Navigator::popped, this, later);
    connect(navigator, &Navigator::replacedTop, this, later);
    connect(navigator, &Navigator::replacedAll, this, later);
}

void ClosedScreenMemory::trimNow() {
    // From the event loop, never from inside a script: collecting under a running function
    // would free what it still holds.
    if (m_engine)
        m_engine->collectGarbage();
    m_release.start();
}

void ClosedScreenMemory::release() {
    if (m_engine)
        m_engine->trimComponentCache();
    dropFontPages();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace quillmere
