// Log lines of the guide under the target "app_lib::epg". Info and Warn lines
// are written only when a sink is set; Print lines (the range query's progress)
// always are: to the sink when one is set, else to standard output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvane::epg {

enum class LogLevel { Info, Warn, Print };

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

inline constexpr const char* LOG_TARGET = "app_lib::epg";

// Not thread-safe against concurrent logging: set it once, before guide work starts.
void set_log_sink(LogSink sink);
bool log_enabled();
void log_line(LogLevel level, std::string_view message);

// Formats only when someone listens: warnings can come once per programme.
template <typename... Parts>
void log(LogLevel level, const Parts&... parts) {
    if (!log_enabled())
        return;
    std::string line;
    (line.append(parts), ...);
    log_line(level, line);
}

void print_line(std::string_view message);

template <typename... Parts>
void print(const Parts&... parts) {
    std::string line;
    (line.append(parts), ...);
    print_line(line);
}

} // namespace corvane::epg
