#include "window_frame_scheduler.h"

#include <memory>

namespace quillmere {

void WindowFrameScheduler::afterNextFrame(std::function<void()> work) {
    if (!m_window) {
        FrameScheduler::eventLoop().afterNextFrame(std::move(work));
        return;
    }
    struct Pending {
        QMetaObject::Connection connection;
        std::function<void()> work;
    };
    auto pending = std::make_shared<Pending>();
    pending->work = std::move(work);
    // Frames are swapped on the render thread; several may be swapped before this thread gets to
    // the first queued call, and disconnecting does not withdraw calls already queued.
    pending->connection = QObject::connect(m_window, &QQuickWindow::frameSwapped, m_window,
                                           [pending] {
                                               QObject::disconnect(pending->connection);
                                               if (!pending->work)
                                                   return;
                                               const std::function<void()> work = std::move(pending->work);
                                               pending->work = nullptr;
                                               work();
                                           },
                                           Qt::QueuedConnection);
    m_window->update();
}

} // namespace quillmere
