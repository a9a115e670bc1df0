/*
 * Prepares libcurl handles for the host's transfers and bridges libcurl's C callbacks to virtual
 * C++ handlers. A handle from make_easy gets its shared options from apply and its receivers from
 * Callbacks::attach, both before the transfer runs. During the transfer the static trampolines
 * turn the user pointer back into the object and call its handler. A handler's exception is parked
 * in m_error, and the caller rethrows it once libcurl has returned.
 */
#include "core/curl_client.hpp"

namespace corvane::curl {

bool ready() {
    // Initialised once even when threads race here; a failure is kept as well and not retried.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

CurlEasyPtr make_easy() { return CurlEasyPtr(ready() ? curl_easy_init() : nullptr); }

CURLcode apply(CURL* easy, const TransferOptions& options) {
    // Every option is set before a result is looked at, so the first failure is returned though
    // later options were still tried. An idle timeout of 0 turns libcurl's stall check off, while
    // a connect timeout of 0 selects libcurl's own default.
    const CURLcode results[] = {
        // Only the web; a file:// or other address must never read local data.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L),
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L),
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms),
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.idle_timeout_seconds > 0 ? 1L : 0L),
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, options.idle_timeout_seconds),
    };
    for (CURLcode result : results)
        if (result != CURLE_OK)
            return result;
    return CURLE_OK;
}

bool is_token(std::string_view text) {
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

bool is_header_value(std::string_view text) {
    // The explicit length of 3 keeps the NUL in the set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// libcurl stores `this` as a raw pointer, so the object must stay at its address until the
// transfer ends.
CURLcode Callbacks::attach(CURL* easy, bool progress) {
    const CURLcode results[] = {
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Callbacks::header_trampoline),
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this),
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Callbacks::body_trampoline),
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this),
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Callbacks::progress_trampoline),
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this),
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, progress ? 0L : 1L),
    };
    for (CURLcode result : results)
        if (result != CURLE_OK)
            return result;
    return CURLE_OK;
}

void Callbacks::rethrow_if_failed() const {
    // m_error is not cleared, so a second call throws again.
    if (m_error)
        std::rethrow_exception(m_error);
}

std::size_t Callbacks::header_trampoline(char* data, std::size_t size, std::size_t count, void* self) {
    auto* callbacks = static_cast<Callbacks*>(self);
    try {
        return callbacks->on_header(std::string_view(data, size * count));
    } catch (...) {
        // An exception must not unwind through libcurl's C frames.
        callbacks->m_error = std::current_exception();
        return 0;
    }
}

std::size_t Callbacks::body_trampoline(char* data, std::size_t size, std::size_t count, void* self) {
    auto* callbacks = static_cast<Callbacks*>(self);
    try {
        return callbacks->on_body(data, size * count);
    } catch (...) {
        callbacks->m_error = std::current_exception();
        return 0;
    }
}

int Callbacks::progress_trampoline(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* callbacks = static_cast<Callbacks*>(self);
    try {
        return callbacks->on_progress(down, up);
    } catch (...) {
        callbacks->m_error = std::current_exception();
        // Zero means carry on for this callback, unlike the two above, so a failure returns 1.
        return 1;
    }
}

} // namespace corvane::curl
