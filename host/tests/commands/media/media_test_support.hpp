// Shared helpers of the media tests: a recording event sink, temp folders, fake players.
#pragma once

#include "core/event_sink.hpp"
#include "core/json.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::media::testing {

struct RecordedEvent {
    std::string name;
    Json payload;
};

class RecordingEventSink : public EventSink {
public:
    void emit(std::string_view name, const Json& payload) override {
        if (m_on_emit) m_on_emit(name);
        std::lock_guard lock(m_mutex);
        if (m_fail_on && *m_fail_on == name) throw std::runtime_error("event delivery failed");
        m_events.push_back({std::string(name), payload});
        m_changed.notify_all();
    }

    // Runs inside emit, before recording; set it before any event.
    void on_emit(std::function<void(std::string_view)> hook) { m_on_emit = std::move(hook); }

    void fail_on(std::string name) {
        std::lock_guard lock(m_mutex);
        m_fail_on = std::move(name);
    }

    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events()) out.push_back(e.name);
        return out;
    }

    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& e : events()) n += e.name == name;
        return n;
    }

    // Waits until `ready` holds over the recorded events.
    bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& ready,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return ready(m_events); });
    }

    bool wait_for_count(const std::string& name, std::size_t n,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return wait_until(
            [&](const std::vector<RecordedEvent>& events) {
                std::size_t seen = 0;
                for (const auto& e : events) seen += e.name == name;
                return seen >= n;
            },
            limit);
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
    std::optional<std::string> m_fail_on;
    std::function<void(std::string_view)> m_on_emit;
};

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-media-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void write_file(const std::filesystem::path& path, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ::chmod(path.c_str(), mode);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fake player: writes its arguments NUL-separated to `record_dir`/argv-PID,
// then runs `body` as shell commands.
inline void write_fake_player(const std::filesystem::path& program, const std::filesystem::path& record_dir,
                              const std::string& body) {
    std::filesystem::create_directories(record_dir);
    std::string out = (record_dir / "argv-").string();
    write_file(program,
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out + "'$$.tmp && mv '" + out + "'$$.tmp '" + out +
                   "'$$\n" + body + "\n",
               0755);
}

inline std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Whether `file` appeared within `limit`.
inline bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The arguments a fake player with this pid received, once it wrote them.
inline std::optional<std::vector<std::string>> recorded_argv(const std::filesystem::path& record_dir, long pid,
                                                             std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto file = record_dir / ("argv-" + std::to_string(pid));
    if (!wait_for_file(file, limit)) return std::nullopt;
    return split_nul(read_file(file));
}

} // namespace corvane::media::testing
