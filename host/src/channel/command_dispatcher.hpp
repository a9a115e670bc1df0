// Routes the host's own commands to their bodies, where each entry says it runs.
#pragma once

#include "channel/command_args.hpp"
#include "channel/command_table.hpp"
#include "channel/reply.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"

#include <memory>
#include <string_view>

namespace corvane {

class CommandDispatcher {
public:
    CommandDispatcher(CommandTable commands, EventSink& events);

    // Main thread. For a name in the table (exact bytes) the reply moves into
    // a task where the entry runs (the worker pool, a thread of its own, or
    // right here) and true comes back. Any other name leaves the reply
    // untouched and gives false.
    bool dispatch(std::string_view name, CallPayload payload, Reply& reply);

    // What a task does: decodes the arguments, runs the body and returns its
    // result. Throws CommandError (or whatever the body throws) to reject;
    // an unknown name throws the "not found" text.
    Json invoke(std::string_view name, const CallPayload& payload) const;

    bool knows(std::string_view name) const;

private:
    struct State {
        CommandTable commands;
        EventSink& events;
    };
    // Shared with the tasks, which may still run while the dispatcher goes.
    std::shared_ptr<const State> m_state;
};

// Text of the rejection of a task that failed with something that is not a
// std::exception.
inline constexpr const char* UNEXPECTED_FAILURE = "the command failed unexpectedly";

} // namespace corvane
