// The message window a start that failed leaves the user.
#pragma once

#include "app/startup_message.hpp"

namespace corvane {

// Shows the message in a window and returns once the user has closed it (its
// button, Enter or Escape); with no display to open, returns at once
// (standard error has the same text then).
void show_startup_failure(const StartupMessage& message);

} // namespace corvane
