// Whole-file reads and writes for fixtures; the memory files a process holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace corvane::test {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes `content` to `path`, making its parent folders, and sets `mode`.
void write_file(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);

struct MemoryFiles {
    int count = 0;
    long kib = 0; // what they hold
};

// The memory files open in this process whose name starts with `name`.
MemoryFiles memory_files(std::string_view name = "");

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when it is missing.
long status_kib(std::string_view key);

} // namespace corvane::test
