// The standard reason phrases of HTTP status codes.
#pragma once

namespace corvane {

// The reason phrase of `code`, or "" when the code has none.
const char* reason_phrase(long code);

} // namespace corvane
