/*
 * Converts between XMLTV time text, calendar dates and seconds since 1970. parse_guide_time reads
 * the digit groups, checks their ranges, turns the date into days and takes off the offset;
 * format_rfc3339 runs the day arithmetic backwards. Both directions count years from March, so
 * that a leap day is the last day of its year.
 */
#include "commands/epg/utc_time.hpp"

#include <cstdio>

namespace corvane::epg {

namespace {

constexpr const char* TOO_SHORT = "premature end of input";
constexpr const char* INVALID = "input contains invalid characters";
constexpr const char* TOO_LONG = "trailing input";
constexpr const char* OUT_OF_RANGE = "input is out of range";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Reads `count` digits at `pos`; a short text or a non-digit gives its error.
const char* read_number(std::string_view text, std::size_t& pos, int count, int& out) {
    out = 0;
    // pos moves on with each digit, so calls can be chained. The end of the text is tested before
    // the character, which makes `2024` alone too short, not invalid.
    for (int i = 0; i < count; ++i, ++pos) {
        if (pos >= text.size())
            return TOO_SHORT;
        if (!is_digit(text[pos]))
            return INVALID;
        out = out * 10 + (text[pos] - '0');
    }
    return nullptr;
}

} // namespace

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // January and February belong to the year before. For 1970-01-01: year 1969, era 4, yoe 369,
    // doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

TimeParse parse_guide_time(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char* err = nullptr;
    if ((err = read_number(text, pos, 4, year)) || (err = read_number(text, pos, 2, month)) ||
        (err = read_number(text, pos, 2, day)) || (err = read_number(text, pos, 2, hour)) ||
        (err = read_number(text, pos, 2, minute)) || (err = read_number(text, pos, 2, second)))
        return {std::nullopt, err};
    if (pos >= text.size())
        return {std::nullopt, TOO_SHORT};
    if (text[pos++] != ' ')
        return {std::nullopt, INVALID};
    if (pos >= text.size())
        return {std::nullopt, TOO_SHORT};
    const char sign = text[pos++];
    if (sign != '+' && sign != '-')
        return {std::nullopt, INVALID};
    int off_h = 0, off_m = 0;
    if ((err = read_number(text, pos, 2, off_h)) || (err = read_number(text, pos, 2, off_m)))
        return {std::nullopt, err};
    if (pos != text.size())
        return {std::nullopt, TOO_LONG};
    // The month must be tested before days_in_month uses it as an index.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59 || off_h > 23 || off_m > 59)
        return {std::nullopt, OUT_OF_RANGE};
    const std::int64_t offset = (off_h * 3600 + off_m * 60) * (sign == '-' ? -1 : 1);
    const std::int64_t local = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // `20240101003000 +0100` is 00:30 local time; less 3600 seconds it becomes
    // 2023-12-31T23:30:00Z.
    return {UtcTime{local - offset, 0}, nullptr};
}

std::string format_rfc3339(const UtcTime& time) {
    std::int64_t days = time.seconds / 86400;
    std::int64_t rem = time.seconds % 86400;
    // Division truncates towards zero, so times before 1970 need a step back: -1 becomes day -1
    // and 86399 seconds, which is 23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Civil date from days since the epoch.
    const std::int64_t z = days + 719468;
    // Subtracting 146096 first makes the division round down for negative days.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);

    char buf[64];
    // The width counts the minus sign, so year -1 is written as -0001.
    int n =
        std::snprintf(buf, sizeof buf, year < 0 ? "%05lld-%02u-%02uT%02d:%02d:%02d" : "%04lld-%02u-%02uT%02d:%02d:%02d",
                      static_cast<long long>(year), month, day, static_cast<int>(rem / 3600),
                      static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
    std::string out(buf, static_cast<std::size_t>(n));
    // Takes the shortest of 3, 6 or 9 digits that loses nothing: 500000000 gives .500 and 1500
    // gives .000001500.
    if (time.nanos != 0) {
        if (time.nanos % 1000000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%03u", time.nanos / 1000000);
        else if (time.nanos % 1000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%06u", time.nanos / 1000);
        else
            n = std::snprintf(buf, sizeof buf, ".%09u", time.nanos);
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += 'Z';
    return out;
}

} // namespace corvane::epg
