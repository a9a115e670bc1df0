// Host events: a named JSON payload delivered to every page listener of the name.
#pragma once

#include "core/json.hpp"

#include <string_view>

namespace corvane {

class EventSink {
public:
    virtual ~EventSink() = default;

    // Callable from any thread: serialises the payload and posts delivery to
    // the main thread, so it never waits for the page. Events from one thread
    // arrive in the order they were emitted. Throws a std::exception when the
    // event cannot be delivered (a name outside letters, digits and "-/:_",
    // or the event loop has ended); callers that must not fail catch it.
    virtual void emit(std::string_view name, const Json& payload) = 0;
};

} // namespace corvane
