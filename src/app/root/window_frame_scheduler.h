#pragma once

#include "support/frame_scheduler.h"

#include <QPointer>
#include <QQuickWindow>

namespace quillmere {

// Runs work once, after the window has drawn its next frame (before a window exists: on the next
// turn of the event loop).
class WindowFrameScheduler final : public FrameScheduler {
public:
    void setWindow(QQuickWindow *window) { m_window = window; }
    void afterNextFrame(std::function<void()> work) override;

private:
    QPointer<QQuickWindow> m_window;
};

} // namespace quillmere
