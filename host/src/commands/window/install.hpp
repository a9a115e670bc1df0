// Adds the fullscreen commands over the calling window to the command table.
#pragma once

#include "channel/command_table.hpp"
#include "shell/window_control.hpp"

namespace corvane {

// The window must outlive the table.
void install_window_commands(CommandTable& table, WindowControl& window);

} // namespace corvane
