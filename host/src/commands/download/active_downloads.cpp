/*
 * Tracks running downloads by id, each with a cancel flag shared between the registry and the
 * download. A DownloadRegistration adds its entry on construction and removes it on destruction;
 * cancelling merely sets the flag, which the download has to poll. One mutex guards the map, and
 * remove signals whoever waits for it to empty.
 */
#include "commands/download/active_downloads.hpp"

#include "channel/command_error.hpp"
#include "commands/download/download_texts.hpp"

namespace corvane::download {

ActiveDownloads& ActiveDownloads::instance() {
    static ActiveDownloads registry;
    return registry;
}

template <typename Work>
auto ActiveDownloads::locked(bool refuse_when_poisoned, Work&& work) {
    std::lock_guard lock(m_mutex);
    // Thrown outside the try block, so a refusal does not itself poison the registry.
    if (refuse_when_poisoned && m_poisoned)
        throw CommandError(POISONED_LOCK);
    try {
        return work();
    } catch (...) {
        // The map may be half-changed; later users are refused instead.
        m_poisoned = true;
        throw;
    }
}

void ActiveDownloads::insert(const std::string& id, Flag flag) {
    locked(true, [&] { m_entries.insert_or_assign(id, std::move(flag)); });
}

// Skips the poison check because it runs from a destructor, where a CommandError would end the
// program. If a later download replaced the entry, the flag pointers differ and the entry stays.
void ActiveDownloads::remove(const std::string& id, const Flag& flag) {
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_entries.find(id); found != m_entries.end() && found->second == flag)
            m_entries.erase(found);
    }
    m_removed.notify_all();
}

bool ActiveDownloads::cancel(const std::string& id) {
    return locked(true, [&] {
        auto found = m_entries.find(id);
        if (found == m_entries.end())
            return false;
        found->second->store(true, std::memory_order_seq_cst);
        return true;
    });
}

bool ActiveDownloads::contains(const std::string& id) {
    std::lock_guard lock(m_mutex);
    return m_entries.count(id) != 0;
}

bool ActiveDownloads::cancel_all_and_wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    for (auto& entry : m_entries)
        entry.second->store(true, std::memory_order_seq_cst);
    // The wait gives up the mutex, which remove needs to erase entries.
    return m_removed.wait_for(lock, limit, [this] { return m_entries.empty(); });
}

DownloadRegistration::DownloadRegistration(ActiveDownloads& registry, std::string id)
    : m_registry(registry), m_id(std::move(id)), m_flag(std::make_shared<std::atomic<bool>>(false)) {
    m_registry.insert(m_id, m_flag);
}

DownloadRegistration::~DownloadRegistration() { m_registry.remove(m_id, m_flag); }

} // namespace corvane::download
