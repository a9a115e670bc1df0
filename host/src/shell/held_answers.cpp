#include "shell/held_answers.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace corvane::shell {

namespace {

// Gives the pages of text[0, upto) back to the system while the rest is still
// to go: they are never read again, and the string is only freed afterwards.
// The first page, which may hold the allocator's own record of the block,
// stays as it is.
void give_back(std::string& text, std::size_t upto) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const auto from = (start / page + 1) * page;
    const auto to = (start + upto) / page * page;
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

} // namespace

std::size_t HeldAnswers::piece_end(std::string_view text, std::size_t from) const {
    std::size_t end = std::min(text.size(), from + m_piece);
    // A character is at most four bytes and the piece at least four, so
    // stepping back never reaches the piece's start.
    while (end < text.size() && end > from + 1 && utf8::is_continuation(static_cast<unsigned char>(text[end])))
        --end;
    return end;
}

std::optional<HeldAnswers::Held> HeldAnswers::hold(std::string text) {
    auto share = PageHoldings::share(m_holdings);
    if (!share.add(text.size()))
        return std::nullopt;
    Held held;
    for (std::size_t at = 0; at < text.size(); at = piece_end(text, at))
        ++held.pieces;
    held.id = m_next_id++;
    m_answers.emplace(held.id, Answer{std::move(text), 0, std::move(share)});
    return held;
}

bool HeldAnswers::take_next(std::uint64_t id, const std::function<void(std::string_view)>& take) {
    auto it = m_answers.find(id);
    if (it == m_answers.end())
        return false;
    Answer& answer = it->second;
    const std::string_view text = answer.text;
    const std::size_t end = piece_end(text, answer.taken);
    take(text.substr(answer.taken, end - answer.taken));
    answer.share.drop(end - answer.taken);
    answer.taken = end;
    if (answer.taken >= text.size())
        m_answers.erase(it);
    else
        give_back(answer.text, answer.taken);
    return true;
}

} // namespace corvane::shell
