// The one libcurl client: global set-up, the options every transfer shares,
// and callbacks that carry an exception back to the caller.
#pragma once

#include "core/handle.hpp"

#include <exception>
#include <string_view>

namespace corvane::curl {

// Runs curl_global_init once per process; false when it failed.
bool ready();

// A new easy handle, or null when libcurl is not ready or out of memory.
CurlEasyPtr make_easy();

struct TransferOptions {
    long connect_timeout_ms = 0;
    // Less than one byte a second for this long is a stalled server; 0 leaves it to the caller.
    long idle_timeout_seconds = 0;
    // Followed by libcurl; otherwise the caller follows them, checking each target.
    bool follow_redirects = false;
};

// Only http and https, for the request and any redirect; no signals. The
// proxy is the system's, as libcurl reads it from the environment.
CURLcode apply(CURL* easy, const TransferOptions& options);

// True for an RFC 9110 token (a method or a header name).
bool is_token(std::string_view text);
// A line break or NUL would let a header value start another header or request.
bool is_header_value(std::string_view text);

// The receiving side of a transfer. An exception thrown by a handler stops
// the transfer and is kept, to be rethrown by rethrow_if_failed().
class Callbacks {
public:
    virtual ~Callbacks() = default;

    // Sets the header, body and (when `progress`) progress callbacks on `easy`.
    CURLcode attach(CURL* easy, bool progress);
    bool failed() const { return static_cast<bool>(m_error); }
    void rethrow_if_failed() const;

protected:
    // Each returns the bytes taken; fewer stop the transfer.
    virtual std::size_t on_header(std::string_view line) { return line.size(); }
    virtual std::size_t on_body(const char* data, std::size_t size) = 0;
    // Non-zero stops the transfer.
    virtual int on_progress(curl_off_t /*downloaded*/, curl_off_t /*uploaded*/) { return 0; }

private:
    static std::size_t header_trampoline(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t body_trampoline(char* data, std::size_t size, std::size_t count, void* self);
    static int progress_trampoline(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);

    std::exception_ptr m_error;
};

} // namespace corvane::curl
