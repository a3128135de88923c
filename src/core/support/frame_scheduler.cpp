/*
 * Supplies the default scheduler, which hands work to the event loop through a zero timer.
 */
#include "frame_scheduler.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillmere {

namespace {
class EventLoopScheduler final : public FrameScheduler {
public:
    void afterNextFrame(std::function<void()> work) override {
        // With the application object as context, the work runs on that object's thread and is
        // dropped if the object is destroyed first.
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
    }
};
} // namespace

FrameScheduler &FrameScheduler::eventLoop() {
    static EventLoopScheduler scheduler;
    return scheduler;
}

} // namespace quillmere
