// The fullscreen command bodies over a window control.
#include "commands/window/install.hpp"
#include "support/recording_sink.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Keeps the state in plain fields. Setting `closed` makes both methods throw, and set_fullscreen
// throws before it stores the value.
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

// Calls go through the command table by name with JSON arguments, so the tests also cover the
// command names and the "fullscreen" key.
struct Fullscreen {
    FakeWindow window;
    CommandTable commands;
    corvane::test::NullSink events;

    Fullscreen() { install_window_commands(commands, window); }
    Json set(bool value) { return commands.invoke("set_fullscreen", Json{{"fullscreen", value}}, events); }
    Json get() { return commands.invoke("is_fullscreen", Json::object(), events); }
};

} // namespace

TEST(FullscreenCommands, SetThenReadBackAndRepeatsChangeNothing) {
    Fullscreen f;
    // The second value of each pair repeats the first, so a command that toggled instead of
    // setting would fail.
    for (bool wanted : {true, true, false, false}) {
        EXPECT_EQ(f.set(wanted), Json(nullptr));
        EXPECT_EQ(f.get(), Json(wanted));
    }
}

TEST(FullscreenCommands, WindowFailuresCarryTheirTexts) {
    Fullscreen f;
    f.window.closed = true;
    try {
        f.set(true);
        FAIL();
    } catch (const std::exception& e) {
        // The command puts its own prefix before the window's text and keeps that text whole.
        EXPECT_STREQ(e.what(), "Failed to set fullscreen: runtime error: failed to send message to the webview");
    }
    try {
        f.get();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to check fullscreen: runtime error: failed to receive message from webview");
    }
}
