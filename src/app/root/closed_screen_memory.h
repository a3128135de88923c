#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QQmlEngine;

namespace quillmere {

class Navigator;

// Gives back the memory of a screen once it has closed. The stack view destroys a popped
// screen after its transition; what stays behind is the engine's garbage, the compiled types no
// object uses any more, and freed heap that the allocator keeps. A while after the last screen
// closed (a quick back-and-forth trims once), they are let go, and with them the pages of the
// font files that drawing the screen's text brought in.
class ClosedScreenMemory final : public QObject {
    Q_OBJECT
public:
    // Longer than a pop transition, short enough to come before the user's next screen.
    static constexpr int kDelayMs = 1500;

    explicit ClosedScreenMemory(QObject *parent = nullptr);
    void watch(Navigator *navigator, QQmlEngine *engine);
    // The trim itself, in two turns: the engine collects its garbage, whose objects are deleted
    // on the next turn of the event loop; then the types no object uses any more go, the font
    // files' pages are let go and the allocator returns its free pages.
    void trimNow();
    bool isPending() const { return m_timer.isActive() || m_release.isActive(); }
    // Lets go of the resident pages of the mapped font files; returns how many mappings.
    static int dropFontPages();

private:
    void release();

    QTimer m_timer;
    QTimer m_release;
    QPointer<QQmlEngine> m_engine;
};

} // namespace quillmere
