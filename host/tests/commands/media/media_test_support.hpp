// Helpers of the media tests: fake players, their recorded arguments, and the shared helpers.
#pragma once

#include "support/files.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::media::testing {

// The shared helpers, under the names these tests use.
using test::read_file;
using test::RecordedEvent;
using test::RecordingSink;
using test::TempDir;
using test::write_file;

// A fake player: writes its arguments NUL-separated to `record_dir`/argv-PID,
// then runs `body` as shell commands.
inline void write_fake_player(const std::filesystem::path& program, const std::filesystem::path& record_dir,
                              const std::string& body) {
    std::filesystem::create_directories(record_dir);
    std::string out = (record_dir / "argv-").string();
    write_file(program,
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out + "'$$.tmp && mv '" + out + "'$$.tmp '" + out + "'$$\n" +
                   body + "\n",
               0755);
}

inline std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Whether `file` appeared within `limit`.
inline bool wait_for_file(const std::filesystem::path& file,
                          std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The arguments a fake player with this pid received, once it wrote them.
inline std::optional<std::vector<std::string>>
recorded_argv(const std::filesystem::path& record_dir, long pid,
              std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto file = record_dir / ("argv-" + std::to_string(pid));
    if (!wait_for_file(file, limit))
        return std::nullopt;
    return split_nul(read_file(file));
}

} // namespace corvane::media::testing
