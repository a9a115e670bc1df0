// Answers too large for one script-message reply, kept by the shell and taken
// by the bridge a piece at a time. WebKit copies a reply several times on its
// way out (a JavaScript string, its serialised form, the message that carries
// it), so a large answer sent whole cost the host a multiple of its size; in
// pieces that cost stays the size of one piece. No GTK here.
#pragma once

#include "shell/page_holdings.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell {

inline constexpr std::size_t ANSWER_PIECE_BYTES = std::size_t{4} << 20;
inline constexpr const char* ANSWER_NOT_HELD = "the answer is no longer held";

// Used on the main thread only.
class HeldAnswers {
public:
    explicit HeldAnswers(std::size_t piece_bytes = ANSWER_PIECE_BYTES,
                         std::shared_ptr<PageHoldings> holdings = window_page_holdings())
        : m_piece(piece_bytes < 4 ? 4 : piece_bytes), m_holdings(std::move(holdings)) {}

    // Whether an answer of this many bytes goes in pieces.
    bool goes_in_pieces(std::size_t size) const { return size > m_piece; }

    struct Held {
        std::uint64_t id = 0;
        std::size_t pieces = 0;
    };
    // Keeps the UTF-8 text; it is cut into `pieces` pieces of at most the piece
    // size, never inside a character, so each piece is a text of its own.
    // Nothing, and the text let go, when it would take what the page holds
    // past its limit (over_holdings_limit says so).
    std::optional<Held> hold(std::string text);
    std::uint64_t holdings_limit() const { return m_holdings->limit(); }

    // Hands the next piece of answer `id` to `take`; the memory of the pieces
    // taken is given back as they go, and after the last one the answer is
    // let go. False for an answer not held (unknown or fully taken).
    bool take_next(std::uint64_t id, const std::function<void(std::string_view)>& take);

    // Lets every answer go (the page that would take them is gone).
    void clear() { m_answers.clear(); }
    std::size_t count() const { return m_answers.size(); }

private:
    // Where the piece starting at `from` ends.
    std::size_t piece_end(std::string_view text, std::size_t from) const;

    struct Answer {
        std::string text;
        std::size_t taken = 0;
        PageHoldings::Share share;
    };
    std::size_t m_piece;
    std::shared_ptr<PageHoldings> m_holdings;
    std::map<std::uint64_t, Answer> m_answers;
    std::uint64_t m_next_id = 1;
};

} // namespace corvane::shell
