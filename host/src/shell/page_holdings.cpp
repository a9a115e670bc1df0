/*
 * Keeps a running total of held bytes that shares raise through add and lower through drop. The
 * total is atomic but a share's own count is not, so two threads must not change the same share at
 * once.
 */
#include "shell/page_holdings.hpp"

#include <algorithm>
#include <utility>

namespace corvane::shell {

std::string over_holdings_limit(std::uint64_t limit) {
    return "the answers and bodies the page has not taken would pass the limit of " + std::to_string(limit) +
           " bytes";
}

PageHoldings::PageHoldings(std::uint64_t limit) : m_limit(limit) {}

bool PageHoldings::reserve(std::uint64_t bytes) {
    auto held = m_held.load();
    // When another thread changed the total, the failed exchange reloads held and the limit is
    // checked again.
    do {
        // Comparing with the room left avoids a sum that could overflow: with a limit of 100 and
        // 90 held, 10 bytes fit and 11 are refused.
        if (bytes > m_limit - std::min(held, m_limit))
            return false;
    } while (!m_held.compare_exchange_weak(held, held + bytes));
    return true;
}

PageHoldings::Share::Share(Share&& other) noexcept
    : m_owner(std::move(other.m_owner)), m_bytes(std::exchange(other.m_bytes, 0)) {}

PageHoldings::Share& PageHoldings::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        release();
        m_owner = std::move(other.m_owner);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

bool PageHoldings::Share::add(std::uint64_t bytes) {
    if (!m_owner)
        return true;
    if (!m_owner->reserve(bytes))
        return false;
    m_bytes += bytes;
    return true;
}

void PageHoldings::Share::drop(std::uint64_t bytes) {
    // Clamping keeps both counts from wrapping below zero.
    bytes = std::min(bytes, m_bytes);
    if (m_owner && bytes)
        m_owner->give_back(bytes);
    m_bytes -= bytes;
}

std::shared_ptr<PageHoldings> window_page_holdings() {
    static const auto holdings = std::make_shared<PageHoldings>();
    return holdings;
}

} // namespace corvane::shell
