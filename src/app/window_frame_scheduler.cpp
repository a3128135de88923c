/*
 * Runs work once after the window has shown its next frame, or through the event-loop scheduler
 * when there is no window.
 */
#include "window_frame_scheduler.h"

#include <memory>

namespace quillmere {

void WindowFrameScheduler::afterNextFrame(std::function<void()> work) {
    if (!m_window) {
        FrameScheduler::eventLoop().afterNextFrame(std::move(work));
        return;
    }
    // The handle exists only once connect has returned, after the lambda was built. Sharing it
    // lets the lambda disconnect itself, so the work is not repeated at each frame.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window,
                                   [connection, work = std::move(work)] {
                                       QObject::disconnect(*connection);
                                       work();
                                   },
                                   Qt::QueuedConnection);
    // An idle window draws nothing, and without a requested frame the signal might not come.
    m_window->update();
}

} // namespace quillmere
