// The process-wide table of running mpv processes that the host started.
#pragma once

#include "core/json.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::media {

struct MpvProcess {
    std::uint32_t id = 0;
    std::string url;
    std::uint64_t start_time = 0;
    std::optional<double> last_known_time;
    std::string title;
    std::optional<std::string> thumbnail;

    Json to_json() const;
};

struct RemovedMpvProcess {
    MpvProcess record;
    // The host asked it to end, so its exit is no player error.
    bool closing = false;
};

class MpvProcessTable {
public:
    // The one table of this host process, created on first use.
    static std::shared_ptr<MpvProcessTable> shared();

    // Returns the token that only this record's watcher holds; a record under
    // the same id is replaced.
    std::uint64_t insert(MpvProcess record);

    // Removes the record only when it is still the one the token was given for.
    std::optional<RemovedMpvProcess> remove(std::uint32_t id, std::uint64_t token);

    std::vector<MpvProcess> snapshot() const;

    // Marks the record as being closed and sends it `signal`. The record
    // stays until the watcher has seen the end and before the pid is reaped,
    // so the signal can only reach our own child. Empty when no record.
    std::optional<std::uint64_t> begin_close(std::uint32_t id, int signal);

    // Sends `signal` when the token's record is still there.
    bool signal_if_present(std::uint32_t id, std::uint64_t token, int signal);

    // True once the token's record is gone, false after `limit`.
    bool wait_until_gone(std::uint32_t id, std::uint64_t token, std::chrono::milliseconds limit);

private:
    struct Entry {
        MpvProcess record;
        std::uint64_t token = 0;
        bool closing = false;
    };

    bool holds(std::uint32_t id, std::uint64_t token) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_removed;
    std::unordered_map<std::uint32_t, Entry> m_entries;
    std::uint64_t m_next_token = 1;
};

} // namespace corvane::media
