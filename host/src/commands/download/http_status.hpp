// The texts a download fails with when the server answers outside 2xx.
#pragma once

#include <string>
#include <string_view>

namespace corvane::download {

// The Portuguese message for a status outside 200 to 299.
std::string status_message(long code);

} // namespace corvane::download
