// The script injected into the application page: the desktop-host marker and
// the page's side of the command channel.
#pragma once

#include <string>

namespace corvane::shell {

// The name of the script message handler that carries calls.
inline constexpr const char* IPC_HANDLER = "corvane";
// A handler that answers null at once, for timing the bare round trip
// (automated runs only).
inline constexpr const char* BARE_HANDLER = "corvane_bare";

// The bridge for this run; every call carries the token so that only this
// page's own script can use the channel.
std::string bridge_script(const std::string& token);

} // namespace corvane::shell
