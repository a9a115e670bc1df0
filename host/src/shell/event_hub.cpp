/*
 * Carries host events to the page as script calls and keeps the list of what the page listens for.
 * emit checks and serialises an event, then queues deliver on the main thread, where the listeners
 * and the evaluate function live; the closed flag is atomic because emit may read it on another
 * thread. The page reaches the list through EventService, whose commands register and drop
 * listeners.
 */
#include "shell/event_hub.hpp"

#include "channel/main_thread.hpp"
#include "core/json_text.hpp"

#include <algorithm>

namespace corvane::shell {

namespace {

constexpr const char* BAD_EVENT_NAME = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

} // namespace

bool is_valid_event_name(std::string_view name) {
    // Taken as unsigned char because std::isalnum is undefined for negative values, which a plain
    // char may give for bytes from 0x80 up.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

void EventHub::attach(Evaluate evaluate) { m_evaluate = std::move(evaluate); }

void EventHub::detach() {
    // Later emits throw once this is set; events already queued find no evaluate function in
    // deliver and are dropped.
    m_closed = true;
    m_evaluate = nullptr;
    m_listeners.clear();
}

void EventHub::emit(std::string_view name, const Json& payload) {
    if (!is_valid_event_name(name))
        throw ServiceError(BAD_EVENT_NAME);
    if (m_closed)
        throw ServiceError("failed to deliver event: the event loop has ended");
    // Serialised here, on the emitting thread; one post per event keeps the
    // emitter's order on the main loop.
    post_to_main([this, event = std::string(name), json = json_text(payload)] { deliver(event, json); });
}

void EventHub::deliver(const std::string& name, const std::string& payload_json) {
    if (!m_evaluate)
        return;
    // One script call per event, however many ids are registered for the name: the page's bridge
    // hands it to its own callbacks.
    bool listened =
        std::any_of(m_listeners.begin(), m_listeners.end(), [&](const auto& l) { return l.second == name; });
    if (!listened)
        return;
    // The payload is JSON, and JSON is a JavaScript expression; the name was
    // checked to need no escaping.
    m_evaluate("window.__CORVANE_IPC__&&window.__CORVANE_IPC__.__deliver(\"" + name + "\"," + payload_json + ");");
}

std::uint64_t EventHub::listen(const std::string& event) {
    // The counter is not reset by forget_listeners, so an id kept from an earlier page cannot drop
    // a new page's listener.
    auto id = m_next_id++;
    m_listeners.emplace(id, event);
    return id;
}

void EventHub::unlisten(std::uint64_t id) { m_listeners.erase(id); }

void EventHub::forget_listeners() { m_listeners.clear(); }

bool EventService::handle(std::string_view command, Json args, Reply& reply, CallContext& ctx) {
    auto text = [&](const char* key) -> std::string {
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (command == "listen") {
        auto event = text("event");
        if (!is_valid_event_name(event)) {
            reply.reject(BAD_EVENT_NAME);
            return true;
        }
        reply.resolve(m_hub.listen(event));
        return true;
    }
    if (command == "unlisten") {
        auto it = args.find("eventId");
        if (it == args.end() || !it->is_number_unsigned()) {
            reply.reject("invalid args `eventId` for command `unlisten`");
            return true;
        }
        m_hub.unlisten(it->get<std::uint64_t>());
        reply.resolve(nullptr);
        return true;
    }
    if (command == "emit") {
        try {
            // A missing payload is sent as null, and an exception from emit becomes the page's
            // rejection.
            auto payload = args.contains("payload") ? args["payload"] : Json();
            ctx.events.emit(text("event"), payload);
            reply.resolve(nullptr);
        } catch (const std::exception& e) {
            reply.reject(e.what());
        }
        return true;
    }
    return false;
}

} // namespace corvane::shell
