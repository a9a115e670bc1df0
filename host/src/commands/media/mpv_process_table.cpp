/*
 * Keeps the records of running mpv processes, keyed by pid, behind one mutex. An insert hands out
 * a fresh token, and later calls must present id and token together, so a stale holder cannot
 * touch a newer record under a reused pid. Removal wakes the closers that wait on the condition
 * variable. Signals are sent with the mutex held, so a record cannot be removed between the lookup
 * and the kill.
 */
#include "commands/media/mpv_process_table.hpp"

#include <climits>
#include <cmath>
#include <csignal>

#include <sys/types.h>

namespace corvane::media {
namespace {

// 0 and ids past INT_MAX would make kill() reach a group or every process.
bool signallable(std::uint32_t id) { return id != 0 && id <= static_cast<std::uint32_t>(INT_MAX); }

} // namespace

Json MpvProcess::to_json() const {
    Json out = Json::object();
    out["id"] = id;
    out["url"] = url;
    out["start_time"] = start_time;
    // JSON has no NaN or infinity, so such a time is written as null, like an unknown one.
    if (last_known_time && std::isfinite(*last_known_time)) {
        out["last_known_time"] = *last_known_time;
    } else {
        out["last_known_time"] = nullptr;
    }
    out["title"] = title;
    if (thumbnail) {
        out["thumbnail"] = *thumbnail;
    } else {
        out["thumbnail"] = nullptr;
    }
    return out;
}

std::shared_ptr<MpvProcessTable> MpvProcessTable::shared() {
    static const auto table = std::make_shared<MpvProcessTable>();
    return table;
}

std::uint64_t MpvProcessTable::insert(MpvProcess record) {
    std::lock_guard lock(m_mutex);
    std::uint64_t token = m_next_token++;
    std::uint32_t id = record.id;
    // If pid 500 held token 1 and comes back with token 2, the new record replaces the old and
    // remove(500, 1) finds no match.
    m_entries.insert_or_assign(id, Entry{std::move(record), token, false});
    return token;
}

std::optional<RemovedMpvProcess> MpvProcessTable::remove(std::uint32_t id, std::uint64_t token) {
    std::optional<RemovedMpvProcess> removed;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(id);
        if (it == m_entries.end() || it->second.token != token)
            return std::nullopt;
        // Moved out before the erase destroys the entry.
        removed = RemovedMpvProcess{std::move(it->second.record), it->second.closing};
        m_entries.erase(it);
    }
    // Wakes all waiters, since they may be waiting for different records; each checks its own
    // again.
    m_removed.notify_all();
    return removed;
}

std::vector<MpvProcess> MpvProcessTable::snapshot() const {
    std::lock_guard lock(m_mutex);
    std::vector<MpvProcess> out;
    out.reserve(m_entries.size());
    for (const auto& [id, entry] : m_entries)
        out.push_back(entry.record);
    return out;
}

std::optional<std::uint64_t> MpvProcessTable::begin_close(std::uint32_t id, int signal) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end() || !signallable(id))
        return std::nullopt;
    // Set before the signal, so the watcher cannot see the exit and still find the record
    // unmarked.
    it->second.closing = true;
    ::kill(static_cast<pid_t>(id), signal);
    return it->second.token;
}

bool MpvProcessTable::signal_if_present(std::uint32_t id, std::uint64_t token, int signal) {
    std::lock_guard lock(m_mutex);
    if (!holds(id, token) || !signallable(id))
        return false;
    ::kill(static_cast<pid_t>(id), signal);
    return true;
}

bool MpvProcessTable::wait_until_gone(std::uint32_t id, std::uint64_t token, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping, so a record already gone returns true at once.
    return m_removed.wait_for(lock, limit, [&] { return !holds(id, token); });
}

bool MpvProcessTable::holds(std::uint32_t id, std::uint64_t token) const {
    auto it = m_entries.find(id);
    return it != m_entries.end() && it->second.token == token;
}

} // namespace corvane::media
