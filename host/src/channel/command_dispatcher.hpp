// Routes the host's own 17 commands to their bodies on the worker pool.
#pragma once

#include "channel/command_args.hpp"
#include "channel/command_bodies.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "channel/reply.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace corvane {

class CommandDispatcher {
public:
    CommandDispatcher(CommandBodies bodies, EventSink& events, WindowControl& window);

    // Main thread. For one of the 17 names (exact bytes) the reply moves into
    // a task on the shared worker pool and true comes back at once; a command
    // that only reads main-thread or briefly locked state is answered here
    // instead. Any other name leaves the reply untouched and gives false.
    bool dispatch(std::string_view name, CallPayload payload, Reply& reply);

    // What a task does: decodes the arguments, runs the body and returns its
    // result. Throws CommandError (or whatever the body throws) to reject;
    // an unknown name throws the "not found" text.
    Json invoke(std::string_view name, const CallPayload& payload) const;

    static bool knows(std::string_view name);

private:
    struct State {
        CommandBodies bodies;
        EventSink& events;
        WindowControl& window;
    };
    using Runner = Json (*)(const State&, const CallPayload&);
    struct Entry {
        std::string_view name;
        // Commands without arguments never look at the payload, so it is not
        // carried into their task.
        bool reads_payload;
        // Answered on the calling (main) thread: the body never blocks, and a
        // worker would only add two thread hops.
        bool on_caller;
        Runner run;
    };
    static const Entry* find(std::string_view name);
    static const Entry ENTRIES[];

    // Shared with the tasks, which may still run while the dispatcher goes.
    std::shared_ptr<const State> m_state;
};

// Text of the rejection of a task that failed with something that is not a
// std::exception.
inline constexpr const char* UNEXPECTED_FAILURE = "the command failed unexpectedly";

} // namespace corvane
