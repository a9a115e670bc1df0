// Host events: the emit facility and the page's listen/unlisten service.
#pragma once

#include "core/event_sink.hpp"
#include "shell/host_service.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace corvane::shell {

// Letters, digits, "-", "/", ":" and "_" only, not empty.
bool is_valid_event_name(std::string_view name);

class EventHub : public EventSink {
public:
    using Evaluate = std::function<void(const std::string& script)>;

    // Main thread: where delivered events go (the page), or nothing to stop.
    void attach(Evaluate evaluate);
    void detach();

    void emit(std::string_view name, const Json& payload) override;

    // Main thread: the page registers and drops its listeners.
    std::uint64_t listen(const std::string& event);
    void unlisten(std::uint64_t id);
    // A page that navigated lost its listeners.
    void forget_listeners();

private:
    void deliver(const std::string& name, const std::string& payload_json);

    std::atomic<bool> m_closed{false};
    Evaluate m_evaluate;                              // main thread only
    std::map<std::uint64_t, std::string> m_listeners; // main thread only
    std::uint64_t m_next_id = 1;
};

// "plugin:event|listen" / "unlisten" / "emit" from the page.
class EventService : public HostService {
public:
    explicit EventService(EventHub& hub) : m_hub(hub) {}
    std::string_view name() const override { return "event"; }
    bool handle(std::string_view command, Json args, Reply& reply, CallContext& ctx) override;

private:
    EventHub& m_hub;
};

} // namespace corvane::shell
