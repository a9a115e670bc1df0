/*
 * Holds the process-wide log sink and a flag that says whether one is set; log_line and print_line
 * test the flag before they touch the sink.
 */
#include "commands/epg/guide_log.hpp"

#include <atomic>
#include <iostream>
#include <string>

namespace corvane::epg {

namespace {

LogSink& sink_cell() {
    static LogSink sink;
    return sink;
}

std::atomic<bool> g_enabled{false};

} // namespace

void set_log_sink(LogSink sink) {
    // Off while the sink is being replaced. An empty function leaves logging off, so the sink is
    // never called without a target.
    g_enabled.store(false);
    sink_cell() = std::move(sink);
    g_enabled.store(static_cast<bool>(sink_cell()));
}

bool log_enabled() { return g_enabled.load(std::memory_order_relaxed); }

void log_line(LogLevel level, std::string_view message) {
    if (log_enabled())
        sink_cell()(level, LOG_TARGET, message);
}

void print_line(std::string_view message) {
    if (log_enabled()) {
        sink_cell()(LogLevel::Print, LOG_TARGET, message);
        return;
    }
    // One write per line keeps lines from two threads whole.
    std::cout << (std::string(message) + '\n') << std::flush;
}

} // namespace corvane::epg
