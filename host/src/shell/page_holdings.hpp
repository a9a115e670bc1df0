// What the page keeps on the host without having taken it yet (answers held
// for it in pieces and HTTP bodies), counted together against one limit.
// No GTK here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace corvane::shell {

// Above the largest answer one call makes (a body at the HTTP limit of
// 512 MiB read as base64 is 683 MiB) with room beside it, and far above what
// the program's screens hold at once; forty answers the page forgot to take
// are refused long before they weigh on the machine.
inline constexpr std::uint64_t PAGE_HOLDINGS_LIMIT = std::uint64_t{1} << 30;

// The refusal of what would take the page past the limit.
std::string over_holdings_limit(std::uint64_t limit);

// Safe from any thread.
class PageHoldings {
public:
    explicit PageHoldings(std::uint64_t limit = PAGE_HOLDINGS_LIMIT);

    // A part of the total that grows with what it holds and is given back
    // when it goes (or shrinks as its holder gives memory back).
    class Share {
    public:
        Share() = default;
        ~Share() { release(); }
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        // False, and nothing added, when the total would pass the limit.
        bool add(std::uint64_t bytes);
        // Gives back up to `bytes` of what the share holds.
        void drop(std::uint64_t bytes);
        void release() { drop(m_bytes); }
        std::uint64_t bytes() const { return m_bytes; }

    private:
        friend class PageHoldings;
        explicit Share(std::shared_ptr<PageHoldings> owner) : m_owner(std::move(owner)) {}

        std::shared_ptr<PageHoldings> m_owner;
        std::uint64_t m_bytes = 0;
    };

    // An empty share of `holdings`, which it keeps alive.
    static Share share(const std::shared_ptr<PageHoldings>& holdings) { return Share(holdings); }

    std::uint64_t limit() const { return m_limit; }
    std::uint64_t held() const { return m_held.load(); }

private:
    bool reserve(std::uint64_t bytes);
    void give_back(std::uint64_t bytes) { m_held.fetch_sub(bytes); }

    std::uint64_t m_limit;
    std::atomic<std::uint64_t> m_held{0};
};

// The window's one count, which the shell's held answers and the HTTP service share.
std::shared_ptr<PageHoldings> window_page_holdings();

} // namespace corvane::shell
