// What the fullscreen commands need of the calling window.
#pragma once

namespace corvane {

// Implementations are safe to call from a worker thread: they hop to the
// main thread.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual bool is_fullscreen() = 0;
};

} // namespace corvane
