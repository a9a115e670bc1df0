// The message window a start that failed leaves the user.
#pragma once

#include <string>

namespace corvane {

// Shows the reason and the config folder in a message window and returns once
// the user has closed it; with no display to open, returns at once (standard
// error has the reason then).
void show_startup_failure(const std::string& reason);

} // namespace corvane
