/*
 * Words an HTTP failure for the page: a few codes have fixed texts, and the others are put
 * together from the number and its reason phrase.
 */
#include "commands/download/http_status.hpp"

#include "commands/download/download_texts.hpp"
#include "core/http_reasons.hpp"

#include <string_view>

namespace corvane::download {

std::string status_message(long code) {
    switch (code) {
    case 401:
        return HTTP_401;
    case 403:
        return HTTP_403;
    case 404:
        return HTTP_404;
    case 429:
        return HTTP_429;
    case 502:
    case 503:
        return HTTP_UNAVAILABLE_PREFIX + std::to_string(code) + HTTP_UNAVAILABLE_SUFFIX;
    default:
        break;
    }
    // Without a phrase the number still shows, as in "Erro HTTP 599 — erro desconhecido".
    std::string_view reason = reason_phrase(code);
    if (reason.empty())
        reason = UNKNOWN_REASON;
    return HTTP_OTHER_PREFIX + std::to_string(code) + HTTP_OTHER_SEPARATOR + std::string(reason);
}

} // namespace corvane::download
