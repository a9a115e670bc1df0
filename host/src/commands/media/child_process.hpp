// Child programs started straight from an argument list, never through a shell.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace corvane::media {

struct SpawnResult {
    pid_t pid = -1;
    // errno of a failed start, 0 on success.
    int error = 0;
};

// Starts argv[0] (a path, no search) in a session of its own so that it
// outlives the host and ignores the host's terminal. It inherits the host's
// standard streams (no other descriptor), folder and environment, with
// default signal handling.
// The caller must reap the child.
SpawnResult spawn_detached(const std::vector<std::string>& argv);

struct ExitStatus {
    bool signaled = false;
    // Exit code, or the signal number when signaled.
    int value = 0;
};

// Blocks until the child ends but leaves it unreaped, so its pid cannot be
// reused while the caller still acts on it. Empty when the wait failed.
std::optional<ExitStatus> wait_exit_unreaped(pid_t pid);

// Collects an ended (or ending) child.
void reap(pid_t pid);

struct RunOutcome {
    bool started = false;
    std::string start_error;
    bool timed_out = false;
    std::optional<ExitStatus> status;
    // Standard output and error together, cut at a limit.
    std::string output;

    bool succeeded() const { return status && !status->signaled && status->value == 0; }
};

// Runs argv[0] (a path) with standard input closed and its output captured,
// and waits at most `limit`. On time-out its process group is ended.
RunOutcome run_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Text of an errno value, as the system describes it.
std::string error_text(int error);

} // namespace corvane::media
