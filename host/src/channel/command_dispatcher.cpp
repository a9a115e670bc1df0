#include "channel/command_dispatcher.hpp"

#include "channel/worker_pool.hpp"
#include "core/json_text.hpp"

#include <thread>
#include <utility>

namespace corvane {

CommandDispatcher::CommandDispatcher(CommandTable commands, EventSink& events)
    : m_state(std::make_shared<const State>(State{std::move(commands), events})) {}

bool CommandDispatcher::knows(std::string_view name) const { return m_state->commands.find(name) != nullptr; }

Json CommandDispatcher::invoke(std::string_view name, const CallPayload& payload) const {
    return m_state->commands.invoke(name, payload, m_state->events);
}

bool CommandDispatcher::dispatch(std::string_view name, CallPayload payload, Reply& reply) {
    const Command* entry = m_state->commands.find(name);
    if (!entry)
        return false;
    if (!entry->reads_payload)
        payload = CallPayload(Json());
    // std::function wants a copyable callable; the reply itself moves once.
    auto answer = std::make_shared<Reply>(std::move(reply));
    auto task = [state = m_state, entry, answer, payload = std::move(payload)]() {
        try {
            Json result = entry->run(payload, state->events);
            // Text a body copied from the system may not be valid UTF-8;
            // replacing such bytes beats failing a call that succeeded.
            answer->resolve_json(json_text(result));
        } catch (const std::exception& e) {
            answer->reject(e.what());
        } catch (...) {
            answer->reject(UNEXPECTED_FAILURE);
        }
    };
    switch (entry->runs_on) {
    case RunsOn::caller:
        task();
        break;
    case RunsOn::own_thread:
        std::thread(std::move(task)).detach();
        break;
    case RunsOn::pool:
        WorkerPool::shared().submit(std::move(task));
        break;
    }
    return true;
}

} // namespace corvane
