/*
 * Keeps emitted events in arrival order under one mutex and wakes the tests waiting for them.
 * Emitting runs the hook, then the failure check, then the recording. The name, payload and count
 * queries work on a copy taken by events(), while the waits look at the live list.
 */
#include "support/recording_sink.hpp"

#include <algorithm>
#include <stdexcept>

namespace corvane::test {

void RecordingSink::emit(std::string_view name, const Json& payload) {
    // Called before the lock is taken, so the hook may query this sink without deadlock.
    if (m_on_emit)
        m_on_emit(name);
    std::lock_guard lock(m_mutex);
    // Thrown before the event is stored: a failed event is neither recorded nor announced to
    // waiters, though its hook has run.
    if (m_fail_on && *m_fail_on == name)
        throw std::runtime_error("event delivery failed");
    m_events.push_back({std::string(name), payload});
    m_changed.notify_all();
}

void RecordingSink::fail_on(std::string name) {
    std::lock_guard lock(m_mutex);
    m_fail_on = std::move(name);
}

std::vector<RecordedEvent> RecordingSink::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::string> RecordingSink::names() const {
    std::vector<std::string> out;
    for (const auto& e : events())
        out.push_back(e.name);
    return out;
}

std::vector<Json> RecordingSink::payloads() const {
    std::vector<Json> out;
    for (const auto& e : events())
        out.push_back(e.payload);
    return out;
}

std::size_t RecordingSink::count(std::string_view name) const {
    const auto recorded = events();
    return static_cast<std::size_t>(
        std::count_if(recorded.begin(), recorded.end(), [&](const RecordedEvent& e) { return e.name == name; }));
}

bool RecordingSink::wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& ready,
                               std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    // `ready` is tested before sleeping, so earlier events count. It runs with the mutex held and
    // must not call this sink's methods.
    return m_changed.wait_for(lock, limit, [&] { return ready(m_events); });
}

bool RecordingSink::wait_for_count(std::size_t n, std::chrono::milliseconds limit) const {
    return wait_until([&](const std::vector<RecordedEvent>& events) { return events.size() >= n; }, limit);
}

bool RecordingSink::wait_for_count(const std::string& name, std::size_t n, std::chrono::milliseconds limit) const {
    return wait_until(
        [&](const std::vector<RecordedEvent>& events) {
            return static_cast<std::size_t>(std::count_if(events.begin(), events.end(),
                                                          [&](const RecordedEvent& e) { return e.name == name; })) >= n;
        },
        limit);
}

} // namespace corvane::test
