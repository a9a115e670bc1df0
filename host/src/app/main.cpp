// Process entry: ends the process with the status run() decided, after a
// restart the page may have asked for.
#include "app/run.hpp"
#include "shell/services/process.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int status = corvane::run(argc, argv);
    // run() has closed the window, saved its state and closed the database.
    // Worker threads may still wait on a slow server; ending here, without
    // static destructors, keeps them from holding up the exit.
    std::fflush(stdout);
    std::fflush(stderr);
    // A restart asked for by the page happens here, as nothing else runs on
    // this way out (no atexit handlers).
    corvane::shell::relaunch_if_requested();
    std::_Exit(status);
}
