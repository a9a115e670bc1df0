// Helpers shared by the download tests: a recording event sink and temp folders.
#pragma once

#include "core/event_sink.hpp"
#include "core/json.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test {

class RecordingSink : public EventSink {
public:
    void emit(std::string_view name, const Json& payload) override {
        std::lock_guard lock(m_mutex);
        m_names.emplace_back(name);
        m_payloads.push_back(payload);
        m_changed.notify_all();
    }

    std::vector<Json> payloads() {
        std::lock_guard lock(m_mutex);
        return m_payloads;
    }

    std::vector<std::string> names() {
        std::lock_guard lock(m_mutex);
        return m_names;
    }

    // Waits until at least `count` events have arrived.
    bool wait_for_count(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_payloads.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_names;
    std::vector<Json> m_payloads;
};

inline std::vector<std::string> statuses(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.at("status").get<std::string>());
    return out;
}

inline Json progress_event(const std::string& id, Json progress, std::uint64_t downloaded, Json total,
                           const char* status, Json file_path, Json error) {
    return Json{{"download_id", id},   {"progress", progress},   {"downloaded_bytes", downloaded},
                {"total_bytes", total}, {"status", status},       {"file_path", file_path},
                {"error", error}};
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-dl-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path m_path;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace corvane::test
