#pragma once

#include <functional>

namespace quillmere {

// Runs work after the next frame has been drawn. The core's default runs it on the next
// turn of the event loop; the application installs one tied to the window's frames.
class FrameScheduler {
public:
    virtual ~FrameScheduler() = default;
    virtual void afterNextFrame(std::function<void()> work) = 0;

    static FrameScheduler &eventLoop();
};

} // namespace quillmere
