// The error a command body throws to reject its call with an exact text.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// The call is rejected with what() unchanged. Any other std::exception is
// turned into a rejection the same way; nothing escapes the worker.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane
