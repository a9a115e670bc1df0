// The host's own commands: every area's entries in one table.
#pragma once

#include "channel/command_table.hpp"
#include "shell/window_control.hpp"

namespace corvane {

// The window must outlive the table.
CommandTable host_commands(WindowControl& window);

} // namespace corvane
