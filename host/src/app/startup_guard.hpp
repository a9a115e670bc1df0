// How a failed start ends: status 101 and one line on standard error.
#pragma once

#include "shell/host_service.hpp"

#include <exception>
#include <functional>
#include <new>
#include <ostream>

namespace corvane {

// The exit status of a start-up that failed; decided here only.
inline constexpr int STARTUP_FAILED = 101;

// Runs `start` and answers its status; any failure it throws, ours or a
// library's (GTK, WebKit, the JSON or file-system layers), becomes 101 with
// one line on `err`. Exhausted memory alone escapes: the process aborts then.
inline int guarded_start(const std::function<int()>& start, std::ostream& err) {
    try {
        return start();
    } catch (const shell::StartupError& e) {
        err << e.what() << "\n";
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        err << "error while running application: " << e.what() << "\n";
    } catch (...) {
        err << "error while running application: unknown failure\n";
    }
    return STARTUP_FAILED;
}

} // namespace corvane
