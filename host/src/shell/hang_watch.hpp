// Decides when the page's web process has not answered for long enough to be
// ended and the page loaded afresh. WebKit tells the view whether the process
// answers; this keeps the time. No GTK here; the clock comes from the caller.
#pragma once

#include <chrono>
#include <optional>

namespace corvane::shell {

inline constexpr std::chrono::seconds WEB_PROCESS_HANG_LIMIT{5};

class HangWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit HangWatch(Clock::duration limit = WEB_PROCESS_HANG_LIMIT) : m_limit(limit) {}

    // The view's report that its process does or does not answer. Answers the
    // time at which to look again (`due`), or nothing while it answers.
    std::optional<Clock::time_point> report(bool responsive, Clock::time_point now);

    // When the process is due to be ended if it goes on not answering.
    std::optional<Clock::time_point> deadline() const {
        return m_since ? std::optional<Clock::time_point>(*m_since + m_limit) : std::nullopt;
    }

    // Whether the process has not answered for the whole limit by `now`.
    bool due(Clock::time_point now) const { return m_since && now - *m_since >= m_limit; }

    // The process was ended or replaced: the next one starts with a clean slate.
    void reset() { m_since.reset(); }

private:
    Clock::duration m_limit;
    // Since when it has not answered, without a report that it does.
    std::optional<Clock::time_point> m_since;
};

} // namespace corvane::shell
