// Where the program finds its web process extension.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace corvane::shell {

// The folders tried, in order, for the program at `program`: "webext" beside
// it (the build tree), the installed folder reached from the program's own
// folder (any prefix or DESTDIR), and the installed folder of the prefix the
// program was configured with (a copy of the executable elsewhere).
std::vector<std::filesystem::path> page_extension_dirs(const std::filesystem::path& program);

// The first of those folders that exists.
std::optional<std::filesystem::path> find_page_extension_dir(const std::filesystem::path& program);

} // namespace corvane::shell
