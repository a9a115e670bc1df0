/*
 * Answers a page's request to run a program, provided it matches an entry in m_entries. The
 * constructor fills that list, while initialise sets m_dirs, which the package check and "$"
 * commands read, so it has to run before such a call. A call is parsed, matched, checked once more
 * if it installs a package, and then passed to run_program, which spawns the program directly and
 * gathers both output streams until they close. A refusal or failed start throws; a program that
 * ran and failed is an ordinary answer.
 */
#include "shell/services/shell.hpp"

#include "core/handle.hpp"
#include "shell/services/fs.hpp"
#include "shell/services/service_args.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::shell {

namespace {

constexpr const char* NOT_ALLOWED = "program not allowed on the configured shell scope: ";

// Destroys the action list on the throwing path too. A copy would destroy the same list twice, so
// copying is deleted.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// Compares whole components, so /home/u/Down does not contain /home/u/Downloads/x, though the text
// is a prefix. Equal paths count as inside. Links are not resolved here, so callers pass canonical
// paths.
bool inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == path.end() || *f != *p)
            return false;
    return true;
}

} // namespace

ProgramOutput run_program(const std::string& cmd, const std::vector<std::string>& args) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps other programs spawned meanwhile from inheriting a write end, which
    // would delay end of file here. The child's copies on 1 and 2 stay open across exec.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("failed to spawn ") + cmd + ": " + std::strerror(errno));
    FileDescriptor out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("failed to spawn ") + cmd + ": " + std::strerror(errno));
    FileDescriptor err_read(err_pipe[0]), err_write(err_pipe[1]);

    SpawnActions actions;
    // A program that reads its input gets end of file at once instead of waiting on the host's.
    posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions.actions, err_write.get(), 2);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(cmd.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const bool lookup = cmd.find('/') == std::string::npos;
    int rc = lookup ? posix_spawnp(&pid, cmd.c_str(), &actions.actions, nullptr, argv.data(), environ)
                    : posix_spawn(&pid, cmd.c_str(), &actions.actions, nullptr, argv.data(), environ);
    // posix_spawn returns the error number, so rc is used here rather than errno.
    if (rc != 0)
        throw std::runtime_error("failed to spawn " + cmd + ": " + std::strerror(rc));
    // While this process holds a write end, the reads below would never reach end of file.
    out_write.reset();
    err_write.reset();

    ProgramOutput output;
    std::string out_bytes, err_bytes;
    // Both pipes are watched together: draining one first could deadlock once the program fills
    // the other and blocks.
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    std::string* sinks[2] = {&out_bytes, &err_bytes};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN, and the read is what discovers its
            // end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so a finished stream drops out while the other
                // keeps its index. An interrupted read leaves the stream in for another round.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        output.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        output.signal = WTERMSIG(status);
    // Decoded once complete, since a multibyte character may be split between two reads.
    output.stdout_text = decode_utf8_lossy(out_bytes);
    output.stderr_text = decode_utf8_lossy(err_bytes);
    return output;
}

ShellService::ShellService(std::optional<std::vector<Json>> entries) : TableService("shell") {
    const auto& store = config::scope_store();
    // An empty list still counts as given, and leaves no entries.
    if (entries) {
        m_entries = std::move(*entries);
    } else {
        auto scope = store.command_scope({config::SHELL_EXECUTE_SCOPE});
        auto global = store.global_scope("shell");
        m_entries = scope.allow;
        m_entries.insert(m_entries.end(), global.allow.begin(), global.allow.end());
    }
    add_worker("execute", [this](const Json& args, CallContext&) { return execute(args); });
}

void ShellService::initialise(const ServiceEnv& env) { m_dirs = base_dirs(env.paths); }

bool ShellService::package_path_allowed(const std::string& path) const {
    const std::filesystem::path p(path);
    if (!p.is_absolute() || p.lexically_normal() != p)
        return false;
    for (const auto& part : p)
        if (part == "..")
            return false;
    struct stat info {};
    // lstat: a link in the downloads folder could point anywhere.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::error_code ec;
    // Resolving both sides catches a linked subfolder: if out in the downloads folder points to
    // /tmp, the parent of out/a.pkg becomes /tmp and is refused. The file itself was already shown
    // not to be a link.
    const auto folder = std::filesystem::canonical(m_dirs.download, ec);
    if (ec)
        return false;
    const auto parent = std::filesystem::canonical(p.parent_path(), ec);
    return !ec && inside(folder, parent);
}

Json ShellService::execute(const Json& args) {
    const std::string program = string_arg(args, "program", "execute");
    config::ShellArgs given;
    if (args.contains("args") && !args["args"].is_null()) {
        const Json& a = args["args"];
        // A lone string stays one value, so "a b" is not split at the space, and its kind keeps it
        // distinct from a one-item list.
        if (a.is_string()) {
            given.kind = config::ShellArgs::Kind::Single;
            given.values.push_back(a.get<std::string>());
        } else if (a.is_array()) {
            given.kind = config::ShellArgs::Kind::List;
            for (const auto& item : a) {
                if (!item.is_string())
                    throw invalid_args("args", "execute", "arguments must be strings");
                given.values.push_back(item.get<std::string>());
            }
        } else {
            throw invalid_args("args", "execute", "expected a list of strings or a string");
        }
    }
    if (args.contains("options") && args["options"].is_object() && args["options"].value("sidecar", false))
        throw std::runtime_error(NOT_ALLOWED + program);

    auto chosen = config::shell_program(m_entries, program, given);
    if (!chosen)
        throw std::runtime_error(NOT_ALLOWED + program);
    // Checks the last argument of the matched command, the list that is actually passed on, rather
    // than what the caller sent.
    if (program == config::PACKAGE_INSTALL_NAME && (chosen->args.empty() || !package_path_allowed(chosen->args.back())))
        throw std::runtime_error(NOT_ALLOWED + program);

    std::string cmd = chosen->cmd;
    if (cmd.rfind("$", 0) == 0)
        cmd = config::resolve_scope_path(cmd, m_dirs);
    auto output = run_program(cmd, chosen->args);
    // Tests presence, not value: exit code 0 is reported as 0, and null means the program ended by
    // a signal.
    return Json{{"code", output.code ? Json(*output.code) : Json(nullptr)},
                {"signal", output.signal ? Json(*output.signal) : Json(nullptr)},
                {"stdout", output.stdout_text},
                {"stderr", output.stderr_text}};
}

} // namespace corvane::shell
