// How a failed start ends: status 101, one line on standard error, and the
// same reason shown to the user.
#pragma once

#include "shell/host_service.hpp"

#include <exception>
#include <functional>
#include <new>
#include <ostream>
#include <string>

namespace corvane {

// The exit status of a start-up that failed; decided here only.
inline constexpr int STARTUP_FAILED = 101;

// Shows the user why the start failed (`reason` is the line standard error
// got, without its line end) and returns once they have seen it.
using StartupNotice = std::function<void(const std::string& reason)>;

// Runs `start` and answers its status; any failure it throws, ours or a
// library's (GTK, WebKit, the JSON or file-system layers), becomes 101 with
// one line on `err`, then `notice`. Exhausted memory alone escapes: the
// process aborts then.
inline int guarded_start(const std::function<int()>& start, std::ostream& err, const StartupNotice& notice = {}) {
    std::string reason;
    try {
        return start();
    } catch (const shell::StartupError& e) {
        reason = e.what();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        reason = std::string("error while running application: ") + e.what();
    } catch (...) {
        reason = "error while running application: unknown failure";
    }
    // Written first: a notice may wait for the user as long as they like.
    err << reason << "\n" << std::flush;
    if (notice) {
        // The line is out already; a notice that fails changes nothing else.
        try {
            notice(reason);
        } catch (...) {
        }
    }
    return STARTUP_FAILED;
}

} // namespace corvane
