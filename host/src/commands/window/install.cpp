#include "commands/window/install.hpp"

#include "channel/command_error.hpp"

#include <exception>
#include <string>

namespace corvane {

void install_window_commands(CommandBodies& bodies) {
    // The window control hops to the main thread, which applies requests in
    // order, so a later is_fullscreen sees what set_fullscreen asked for.
    bodies.set_fullscreen = [](bool fullscreen, WindowControl& window) -> Json {
        try {
            window.set_fullscreen(fullscreen);
        } catch (const std::exception& e) {
            throw CommandError(std::string("Failed to set fullscreen: ") + e.what());
        }
        return nullptr;
    };
    bodies.is_fullscreen = [](WindowControl& window) -> Json {
        try {
            return window.is_fullscreen();
        } catch (const std::exception& e) {
            throw CommandError(std::string("Failed to check fullscreen: ") + e.what());
        }
    };
}

} // namespace corvane
