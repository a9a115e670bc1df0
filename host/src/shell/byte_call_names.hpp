// Names shared by the host and its web process extension (host/src/webext).
#pragma once

namespace corvane::shell {

// What the extension defines on the application page's window for the
// bridge, which takes it away before any page script runs.
inline constexpr const char* PAGE_CALL_FUNCTION = "__corvane_take_bytes__";
// The user message the extension sends to the view, and the answer's name
// when the call fails (its parameter is the error text).
inline constexpr const char* PAGE_CALL_MESSAGE = "corvane-bytes";
inline constexpr const char* PAGE_CALL_FAILED = "corvane-bytes-failed";

} // namespace corvane::shell
