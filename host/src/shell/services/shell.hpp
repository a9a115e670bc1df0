// The "shell" host service: runs the programs of the shell scope, without a shell.
#pragma once

#include "config/scopes.hpp"
#include "shell/host_service.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::shell {

struct ProgramOutput {
    std::optional<int> code;
    std::optional<int> signal;
    std::string stdout_text;
    std::string stderr_text;
};

// Starts cmd with args (no shell; a name without "/" is looked up in PATH),
// waits for it and collects its output. Throws when it cannot start.
ProgramOutput run_program(const std::string& cmd, const std::vector<std::string>& args);

class ShellService : public TableService {
public:
    // Entries of the execute scope; the compiled-in scope when absent.
    explicit ShellService(std::optional<std::vector<Json>> entries = std::nullopt);
    void initialise(const ServiceEnv& env) override;

private:
    Json execute(const Json& args);
    // The package path must be a regular file inside the downloads folder.
    bool package_path_allowed(const std::string& path) const;

    std::vector<Json> m_entries;
    config::BaseDirs m_dirs;
};

} // namespace corvane::shell
