// gzip-compressed fixtures.
#pragma once

#include <string>
#include <string_view>

namespace corvane::test {

// One gzip member holding `text`, at the best compression.
std::string gzip(std::string_view text);

} // namespace corvane::test
