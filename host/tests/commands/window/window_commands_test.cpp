// The fullscreen command bodies over a window control.
#include "commands/window/install.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;

namespace {

class FakeWindow : public WindowControl {
public:
    bool fullscreen = false;
    bool closed = false;
    void set_fullscreen(bool value) override {
        if (closed)
            throw std::runtime_error("runtime error: failed to send message to the webview");
        fullscreen = value;
    }
    bool is_fullscreen() override {
        if (closed)
            throw std::runtime_error("runtime error: failed to receive message from webview");
        return fullscreen;
    }
};

} // namespace

TEST(FullscreenCommands, SetThenReadBackAndRepeatsChangeNothing) {
    CommandBodies bodies;
    install_window_commands(bodies);
    FakeWindow window;
    for (bool wanted : {true, true, false, false}) {
        EXPECT_EQ(bodies.set_fullscreen(wanted, window), Json(nullptr));
        EXPECT_EQ(bodies.is_fullscreen(window), Json(wanted));
    }
}

TEST(FullscreenCommands, WindowFailuresCarryTheirTexts) {
    CommandBodies bodies;
    install_window_commands(bodies);
    FakeWindow window;
    window.closed = true;
    try {
        bodies.set_fullscreen(true, window);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to set fullscreen: runtime error: failed to send message to the webview");
    }
    try {
        bodies.is_fullscreen(window);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to check fullscreen: runtime error: failed to receive message from webview");
    }
}
