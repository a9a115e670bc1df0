// UTC instants of the guide and the XMLTV time pattern "%Y%m%d%H%M%S %z".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::epg {

struct UtcTime {
    std::int64_t seconds = 0; // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;

    friend bool operator==(const UtcTime&, const UtcTime&) = default;
    friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

// Outcome of reading a guide time: a value, or the reason it was refused.
struct TimeParse {
    std::optional<UtcTime> time;
    const char* error = nullptr;
};

// Reads exactly fourteen digits, one space and a signed four-digit offset,
// and subtracts the offset. Error texts: "premature end of input",
// "input contains invalid characters", "trailing input", "input is out of range".
TimeParse parse_guide_time(std::string_view text);

// "YYYY-MM-DDThh:mm:ssZ", with a 3/6/9-digit fraction only when it is not zero.
std::string format_rfc3339(const UtcTime& time);

// Days since the epoch of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

} // namespace corvane::epg
