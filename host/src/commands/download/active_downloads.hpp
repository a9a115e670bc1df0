// The process-wide registry of running downloads: id to shared cancel flag.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvane::download {

class ActiveDownloads {
public:
    using Flag = std::shared_ptr<std::atomic<bool>>;

    static ActiveDownloads& instance();

    // Replaces any entry of the same id. Throws CommandError(POISONED_LOCK)
    // once an operation has failed while holding the lock.
    void insert(const std::string& id, Flag flag);

    // Removes the entry only while it still holds `flag`, so a download that
    // ends never takes away the cancel of a later one with the same id.
    void remove(const std::string& id, const Flag& flag);

    // Sets the flag registered under `id`; false when there is none.
    // Throws CommandError(POISONED_LOCK) like insert.
    bool cancel(const std::string& id);

    bool contains(const std::string& id);

    // Sets every flag, then waits until each download has ended and removed
    // itself, or `limit` has passed. True when none is left.
    bool cancel_all_and_wait(std::chrono::milliseconds limit);

private:
    template <typename Work>
    auto locked(bool refuse_when_poisoned, Work&& work);

    std::mutex m_mutex;
    std::condition_variable m_removed;
    std::map<std::string, Flag> m_entries;
    bool m_poisoned = false;
};

// Keeps a download registered for as long as it lives.
class DownloadRegistration {
public:
    DownloadRegistration(ActiveDownloads& registry, std::string id);
    ~DownloadRegistration();
    DownloadRegistration(const DownloadRegistration&) = delete;
    DownloadRegistration& operator=(const DownloadRegistration&) = delete;

    bool cancelled() const { return m_flag->load(); }

private:
    ActiveDownloads& m_registry;
    std::string m_id;
    ActiveDownloads::Flag m_flag;
};

} // namespace corvane::download
