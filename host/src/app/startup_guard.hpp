// How a failed start ends: status 101, the message on standard error, and the
// same message shown to the user.
#pragma once

#include "app/startup_message.hpp"
#include "shell/host_service.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <string>

namespace corvane {

// The exit status of a start-up that failed; decided here only.
inline constexpr int STARTUP_FAILED = 101;

// Shows the user why the start failed (what standard error got) and returns
// once they have seen it.
using StartupNotice = std::function<void(const StartupMessage& message)>;

// Runs `start` and answers its status; any failure it throws, ours or a
// library's (GTK, WebKit, the JSON or file-system layers), becomes 101 with
// its message on `err`, then `notice`. Exhausted memory alone escapes: the
// process aborts then. `data_folder` is named for a failure that names no
// place of its own.
inline int guarded_start(const std::function<int()>& start, std::ostream& err, const StartupNotice& notice = {},
                         StartupLanguage language = StartupLanguage::pt,
                         const std::filesystem::path& data_folder = {}) {
    StartupFailure failure;
    try {
        return start();
    } catch (const shell::StartupError& e) {
        failure = {e.what(), e.cause(), e.place(), e.facts(), {}};
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        failure.technical = std::string("error while running application: ") + e.what();
    } catch (...) {
        failure.technical = "error while running application: unknown failure";
    }
    if (failure.cause != shell::StartupCause::no_data_folder)
        failure.data_folder = data_folder;
    const auto message = startup_message(failure, language);
    // Written first: a notice may wait for the user as long as they like.
    err << startup_message_text(message) << std::flush;
    if (notice) {
        // The text is out already; a notice that fails changes nothing else.
        try {
            notice(message);
        } catch (...) {
        }
    }
    return STARTUP_FAILED;
}

} // namespace corvane
