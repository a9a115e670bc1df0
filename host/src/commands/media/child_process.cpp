/*
 * Starts other programs with posix_spawn and collects how they ended. One path runs a program
 * under a time limit: stdout and stderr share one pipe, which the calling thread drains while it
 * polls for the child's end, and a child that outlives the limit has its whole process group
 * signalled. The other path starts a program in its own session and returns the pid; a caller can
 * then block for the exit status while the zombie remains, and must reap it as a separate last
 * step. Two scope-bound wrappers release the spawn settings on every return path.
 */
#include "commands/media/child_process.hpp"

#include "core/handle.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::media {
namespace {

// Output past this size is still read but dropped, so a talkative child never blocks on a full
// pipe.
constexpr std::size_t OUTPUT_LIMIT = 64 * 1024;
constexpr auto POLL_STEP = std::chrono::milliseconds(20);
// Granted once after SIGTERM and again after SIGKILL, so a timed-out run can exceed its limit by
// about two seconds.
constexpr auto KILL_WAIT = std::chrono::milliseconds(1000);

class SpawnAttributes {
public:
    explicit SpawnAttributes(short flags) {
        posix_spawnattr_init(&m_attr);
        sigset_t none;
        sigemptyset(&none);
        // A blocked-signal mask survives exec; the empty one lets the child receive SIGTERM even
        // if the spawning thread blocks it.
        posix_spawnattr_setsigmask(&m_attr, &none);
        // Handlers and ignored signals of the host must not carry over.
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&m_attr, &all);
        // The mask and default set above take effect only with these two flags.
        posix_spawnattr_setflags(&m_attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t* get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// The result borrows the strings' storage, so argv must outlive it unchanged. The closing null
// marks the end of the list for exec.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Expects the status of an ended child: exit code 3 gives {false, 3}, death by SIGKILL gives
// {true, 9}.
ExitStatus status_from_wait(int raw) {
    if (WIFSIGNALED(raw))
        return {true, WTERMSIG(raw)};
    return {false, WEXITSTATUS(raw)};
}

// Polls for the child's end until the deadline; true when it was reaped.
bool reap_until(pid_t pid, std::chrono::steady_clock::time_point deadline, std::optional<ExitStatus>& status) {
    for (;;) {
        int raw = 0;
        pid_t r = ::waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            status = status_from_wait(raw);
            return true;
        }
        // Here true comes with status left untouched, so callers can't take true to mean a status
        // is present.
        if (r < 0 && errno != EINTR)
            return true; // nothing left to collect
        // Tested after waitpid, so a deadline already reached still gets one non-blocking check.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

std::string error_text(int error) { return std::generic_category().message(error); }

SpawnResult spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return {-1, EINVAL};
    SpawnAttributes attributes(POSIX_SPAWN_SETSID);
    // The player must not hold on to the host's sockets and pipes.
    FileActions actions;
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    auto args = c_argv(argv);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), actions.get(), attributes.get(), args.data(), environ);
    if (rc != 0)
        return {-1, rc};
    return {pid, 0};
}

// WNOWAIT leaves the child a zombie, which keeps its pid from being reused until reap() is called.
std::optional<ExitStatus> wait_exit_unreaped(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
            if (info.si_code == CLD_EXITED)
                return ExitStatus{false, info.si_status};
            return ExitStatus{true, info.si_status};
        }
        if (errno != EINTR)
            return std::nullopt;
    }
}

void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

RunOutcome run_bounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    RunOutcome outcome;
    if (argv.empty()) {
        outcome.start_error = error_text(EINVAL);
        return outcome;
    }
    int fds[2];
    // Close-on-exec keeps children spawned by other threads from inheriting the write end and
    // delaying end-of-file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        outcome.start_error = error_text(errno);
        return outcome;
    }
    FileDescriptor read_end(fds[0]);
    FileDescriptor write_end(fds[1]);

    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2);
    // Must follow the dup2 steps, which need the original write descriptor still open.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    // Its own process group, so a time-out ends the helpers it started too.
    SpawnAttributes attributes(POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid, which is why kill(-pid) below reaches the group.
    posix_spawnattr_setpgroup(attributes.get(), 0);

    auto args = c_argv(argv);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), actions.get(), attributes.get(), args.data(), environ);
    // While the host holds a write end, read() can never report end-of-file.
    write_end.reset();
    if (rc != 0) {
        outcome.start_error = error_text(rc);
        return outcome;
    }
    outcome.started = true;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool reaped = false;
    bool open = true;
    char buffer[4096];
    while (!reaped) {
        if (open) {
            pollfd p{read_end.get(), POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(POLL_STEP.count()));
            if (ready > 0) {
                ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
                if (n > 0) {
                    // With 65000 bytes held and 4096 read, room is 536 and the other 3560 are
                    // dropped.
                    std::size_t room = OUTPUT_LIMIT - std::min(OUTPUT_LIMIT, outcome.output.size());
                    outcome.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
                } else if (n == 0 || errno != EINTR) {
                    open = false;
                }
            }
        } else {
            // A closed pipe makes poll() return at once, so sleeping replaces it to avoid spinning
            // while the child runs on.
            std::this_thread::sleep_for(POLL_STEP);
        }
        reaped = reap_until(pid, std::chrono::steady_clock::now(), outcome.status);
        if (!reaped && std::chrono::steady_clock::now() >= deadline)
            break;
    }
    if (reaped) {
        // Whatever the program wrote just before it ended is still in the pipe.
        while (open) {
            pollfd p{read_end.get(), POLLIN, 0};
            // The zero timeout matters: a surviving helper may hold the pipe open, and waiting for
            // end-of-file could then hang.
            ssize_t n = ::poll(&p, 1, 0) > 0 ? ::read(read_end.get(), buffer, sizeof buffer) : 0;
            if (n <= 0)
                break;
            std::size_t room = OUTPUT_LIMIT - std::min(OUTPUT_LIMIT, outcome.output.size());
            outcome.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        }
        return outcome;
    }

    outcome.timed_out = true;
    ::kill(-pid, SIGTERM);
    if (reap_until(pid, std::chrono::steady_clock::now() + KILL_WAIT, outcome.status))
        return outcome;
    ::kill(-pid, SIGKILL);
    if (reap_until(pid, std::chrono::steady_clock::now() + KILL_WAIT, outcome.status))
        return outcome;
    // A child we may not signal (it changed user) is left to a reaper so the
    // call stays bounded and no zombie stays behind.
    try {
        // The pid is captured by value because this call returns before the thread ends.
        std::thread([pid] { reap(pid); }).detach();
    } catch (const std::system_error&) {
    }
    return outcome;
}

} // namespace corvane::media
