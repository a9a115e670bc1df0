#include "shell/page_extension.hpp"

// Set by the build from the install layout (src/shell/CMakeLists.txt); without
// them only the folder beside the program is tried.
#ifndef CORVANE_WEBEXT_FROM_BINDIR
#define CORVANE_WEBEXT_FROM_BINDIR ""
#endif
#ifndef CORVANE_WEBEXT_DIR
#define CORVANE_WEBEXT_DIR ""
#endif

namespace corvane::shell {

std::vector<std::filesystem::path> page_extension_dirs(const std::filesystem::path& program) {
    const auto here = program.parent_path();
    std::vector<std::filesystem::path> dirs{here / "webext"};
    if (const std::filesystem::path relative = CORVANE_WEBEXT_FROM_BINDIR; !relative.empty())
        dirs.push_back((here / relative).lexically_normal());
    if (const std::filesystem::path installed = CORVANE_WEBEXT_DIR; !installed.empty())
        dirs.push_back(installed);
    return dirs;
}

std::optional<std::filesystem::path> find_page_extension_dir(const std::filesystem::path& program) {
    for (const auto& dir : page_extension_dirs(program)) {
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec))
            return dir;
    }
    return std::nullopt;
}

} // namespace corvane::shell
