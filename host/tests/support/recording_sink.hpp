// Event sinks for tests: one that keeps every event and lets a test wait for
// them, one that drops them.
#pragma once

#include "core/event_sink.hpp"
#include "core/json.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

struct RecordedEvent {
    std::string name;
    Json payload;
};

class RecordingSink : public EventSink {
public:
    void emit(std::string_view name, const Json& payload) override;

    // Runs inside emit, before recording; set it before any event.
    void on_emit(std::function<void(std::string_view)> hook) { m_on_emit = std::move(hook); }

    // From now on, emitting `name` throws, as a closed event loop does.
    void fail_on(std::string name);

    std::vector<RecordedEvent> events() const;
    std::vector<std::string> names() const;
    std::vector<Json> payloads() const;
    std::size_t count(std::string_view name) const;

    // Whether `ready` came to hold over the recorded events within `limit`.
    bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& ready,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Whether at least `n` events, of any name, arrived within `limit`.
    bool wait_for_count(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Whether at least `n` events named `name` arrived within `limit`.
    bool wait_for_count(const std::string& name, std::size_t n,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
    std::optional<std::string> m_fail_on;
    std::function<void(std::string_view)> m_on_emit;
};

class NullSink : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

} // namespace corvane::test
