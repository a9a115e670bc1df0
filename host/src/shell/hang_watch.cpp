#include "shell/hang_watch.hpp"

namespace corvane::shell {

std::optional<HangWatch::Clock::time_point> HangWatch::report(bool responsive, Clock::time_point now) {
    if (responsive) {
        m_since.reset();
        return std::nullopt;
    }
    // A repeated report keeps the first time: the wait does not start again.
    if (!m_since)
        m_since = now;
    return deadline();
}

} // namespace corvane::shell
