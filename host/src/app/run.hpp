// The start routine: registers the host services and runs the window loop.
#pragma once

namespace corvane {

// Returns the process exit status: 0 after the window closed, 101 when start-up
// failed (it prints the one line that says why, and shows it in a message
// window when a display is there).
int run(int argc, char** argv);

} // namespace corvane
