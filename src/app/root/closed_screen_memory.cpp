#include "closed_screen_memory.h"

#include "support/navigator.h"

#include <QQmlEngine>

#include <malloc.h>

namespace quillmere {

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
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace quillmere
