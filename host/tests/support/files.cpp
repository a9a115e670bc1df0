/*
 * Reads and writes whole files for fixtures, and measures the running process through /proc, which
 * ties the measuring half to Linux.
 */
#include "support/files.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace corvane::test {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ::chmod(path.c_str(), mode);
}

MemoryFiles memory_files(std::string_view name) {
    MemoryFiles out;
    const std::string prefix = "/memfd:" + std::string(name);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The link of a memory file reads "/memfd:" and its name. A link that cannot be read gives
        // an empty path, which fails the prefix test.
        if (std::filesystem::read_symlink(entry.path(), ec).string().rfind(prefix, 0) != 0)
            continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0)
            continue;
        ++out.count;
        // st_blocks counts 512-byte units, so 8 blocks are 4 KiB; this is allocated space, not the
        // file's length.
        out.kib += static_cast<long>(st.st_blocks / 2);
    }
    return out;
}

long status_kib(std::string_view key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // atol skips the padding after the key and stops at the unit.
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

} // namespace corvane::test
