// Where a page's request for a new window goes: web addresses to the default browser, nothing else.
#pragma once

#include <string_view>

namespace corvane::shell {

/** Whether `uri` is an http or https address with a host, the only kind handed to the browser. */
bool is_browser_address(std::string_view uri);

/** Whether the document on top of the view is our own, so its requests may leave the window. */
bool is_own_document(std::string_view top_uri);

} // namespace corvane::shell
