// The host's own commands: each area adds its entries at start-up.
#pragma once

#include "channel/command_args.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {

// Where a command's body runs once its call arrives on the main thread.
enum class RunsOn {
    // The shared worker pool: the default for anything that may block.
    pool,
    // The calling (main) thread: the body never blocks, and a worker would
    // only add two thread hops.
    caller,
    // A thread of its own, for work that lasts as long as a film and must not
    // hold one of the pool's workers.
    own_thread,
};

// Decodes the arguments, runs the body and returns the call's JSON result.
// Throws (CommandError or any std::exception) to reject with its text.
using CommandRun = std::function<Json(const CallPayload& payload, EventSink& events)>;

struct Command {
    std::string name;
    RunsOn runs_on = RunsOn::pool;
    // Commands without arguments never look at the payload, so it is not
    // carried into their task.
    bool reads_payload = true;
    CommandRun run;
};

namespace detail {

template <typename Body, typename... Args>
Json call_body(const Body& body, EventSink& events, Args&&... args) {
    if constexpr (std::is_invocable_v<const Body&, Args..., EventSink&>)
        return body(std::forward<Args>(args)..., events);
    else
        return body(std::forward<Args>(args)...);
}

} // namespace detail

// A command whose decoder reads its arguments before the body sees them. The
// body takes the decoded arguments and, when it asks for it, the event sink.
template <typename Decode, typename Body>
Command command(std::string name, RunsOn runs_on, Decode decode, Body body) {
    return {std::move(name), runs_on, true,
            [decode = std::move(decode), body = std::move(body)](const CallPayload& payload, EventSink& events) {
                return detail::call_body(body, events, decode(payload));
            }};
}

// A command without arguments.
template <typename Body>
Command command(std::string name, RunsOn runs_on, Body body) {
    return {std::move(name), runs_on, false, [body = std::move(body)](const CallPayload&, EventSink& events) {
                return detail::call_body(body, events);
            }};
}

class CommandTable {
public:
    // Throws std::logic_error for a name already taken or an entry without a
    // body: both are start-up mistakes.
    void add(Command command);

    // The entry of exactly this name, or nullptr.
    const Command* find(std::string_view name) const;
    const std::vector<Command>& entries() const { return m_entries; }

    // Decodes and runs a command on the calling thread. An unknown name
    // throws the "not found" text.
    Json invoke(std::string_view name, const CallPayload& payload, EventSink& events) const;

private:
    std::vector<Command> m_entries;
};

} // namespace corvane
