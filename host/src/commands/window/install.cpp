#include "commands/window/install.hpp"

#include "channel/command_error.hpp"

#include <exception>
#include <string>

namespace corvane {

namespace {

bool decode_set_fullscreen(const CallPayload& payload) {
    return ArgumentReader("set_fullscreen", payload).boolean("fullscreen");
}

} // namespace

void install_window_commands(CommandTable& table, WindowControl& window) {
    // Both are answered where they arrive, on the main thread, which applies
    // requests in order: a later is_fullscreen sees what set_fullscreen asked.
    table.add(command("set_fullscreen", RunsOn::caller, decode_set_fullscreen, [&window](bool fullscreen) -> Json {
        try {
            window.set_fullscreen(fullscreen);
        } catch (const std::exception& e) {
            throw CommandError(std::string("Failed to set fullscreen: ") + e.what());
        }
        return nullptr;
    }));
    table.add(command("is_fullscreen", RunsOn::caller, [&window]() -> Json {
        try {
            return window.is_fullscreen();
        } catch (const std::exception& e) {
            throw CommandError(std::string("Failed to check fullscreen: ") + e.what());
        }
    }));
}

} // namespace corvane
