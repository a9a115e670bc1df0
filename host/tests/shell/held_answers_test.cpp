// Large answers kept for the bridge: cut into pieces that join back to the text, each a text of its own.
#include "shell/held_answers.hpp"
#include "support/files.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using corvane::shell::HeldAnswers;
using corvane::shell::PageHoldings;

namespace {

std::vector<std::string> take_all(HeldAnswers& answers, std::uint64_t id) {
    std::vector<std::string> pieces;
    while (answers.take_next(id, [&](std::string_view piece) { pieces.emplace_back(piece); })) {
    }
    return pieces;
}

} // namespace

TEST(HeldAnswers, PiecesJoinBackToTheTextWithoutCuttingACharacter) {
    // "é" is two bytes, "€" three, "😀" four: every cut point falls somewhere inside one of them.
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"ASCII, a whole number of pieces", std::string(64, 'a')},
        {"ASCII, a short last piece", "\"" + std::string(61, 'Q') + "\""},
        {"two-byte characters", [] {
             std::string s;
             for (int i = 0; i < 40; ++i)
                 s += "a\xC3\xA9";
             return s;
         }()},
        {"three- and four-byte characters", [] {
             std::string s;
             for (int i = 0; i < 30; ++i)
                 s += "\xE2\x82\xAC\xF0\x9F\x98\x80x";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HeldAnswers answers(16);
        ASSERT_TRUE(answers.goes_in_pieces(c.text.size()));
        const auto held = *answers.hold(c.text);
        const auto pieces = take_all(answers, held.id);
        EXPECT_EQ(pieces.size(), held.pieces);
        std::string joined;
        for (const auto& piece : pieces) {
            EXPECT_FALSE(piece.empty());
            EXPECT_LE(piece.size(), 16u);
            // Starts on a character and ends with a whole one.
            EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80);
            const auto tail = c.text.substr(joined.size() + piece.size(), 1);
            EXPECT_TRUE(tail.empty() || (static_cast<unsigned char>(tail[0]) & 0xC0) != 0x80);
            joined += piece;
        }
        EXPECT_EQ(joined, c.text);
        // Let go with its last piece.
        EXPECT_EQ(answers.count(), 0u);
    }
}

TEST(HeldAnswers, OnlyAnswersLargerThanOnePieceAreHeldAndEachIsTakenOnce) {
    HeldAnswers answers(8);
    EXPECT_FALSE(answers.goes_in_pieces(8));
    EXPECT_TRUE(answers.goes_in_pieces(9));

    const auto first = *answers.hold(std::string(20, '1'));
    const auto second = *answers.hold(std::string(9, '2'));
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.pieces, 3u);
    EXPECT_EQ(second.pieces, 2u);
    // Taken in turns, each keeps its own place.
    std::string a, b;
    auto into = [](std::string& out) { return [&out](std::string_view piece) { out.append(piece); }; };
    ASSERT_TRUE(answers.take_next(first.id, into(a)));
    ASSERT_TRUE(answers.take_next(second.id, into(b)));
    ASSERT_TRUE(answers.take_next(second.id, into(b)));
    EXPECT_EQ(b, std::string(9, '2'));
    EXPECT_FALSE(answers.take_next(second.id, into(b)));
    EXPECT_EQ(answers.count(), 1u);
    // A page that goes lets go of what it did not take.
    answers.clear();
    EXPECT_FALSE(answers.take_next(first.id, into(a)));
    EXPECT_FALSE(answers.take_next(12345, into(a)));
    EXPECT_EQ(a, std::string(8, '1'));
}

TEST(HeldAnswers, TheMemoryOfTakenPiecesIsGivenBackBeforeTheLastIsTaken) {
    constexpr std::size_t SIZE = std::size_t{48} << 20;
    auto byte = [](std::size_t i) { return static_cast<char>('A' + (i * 7 + i / 4093) % 26); };
    std::string text(SIZE, '\0');
    for (std::size_t i = 0; i < SIZE; ++i)
        text[i] = byte(i);
    HeldAnswers answers;
    const auto held = *answers.hold(std::move(text));
    ASSERT_EQ(held.pieces, 12u);
    const long holding = corvane::test::status_kib("VmRSS:");
    std::size_t at = 0;
    bool same = true;
    auto check = [&](std::string_view piece) {
        for (char c : piece)
            same = same && c == byte(at++);
    };
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(answers.take_next(held.id, check));
    // 36 of the 48 MiB are taken: the host no longer holds them.
    const long after_nine = corvane::test::status_kib("VmRSS:");
    EXPECT_LT(after_nine, holding - 32 * 1024) << "holding " << holding << " KiB";
    while (answers.take_next(held.id, check)) {
    }
    EXPECT_EQ(at, SIZE);
    EXPECT_TRUE(same) << "a piece differs from the text";
}

// What the page leaves untaken is bounded, with what it holds elsewhere (a
// body of the HTTP service) counted in the same total.
TEST(HeldAnswers, WhatThePageHoldsStaysWithinOneLimit) {
    auto holdings = std::make_shared<PageHoldings>(100);
    HeldAnswers answers(8, holdings);
    auto body = PageHoldings::share(holdings);
    ASSERT_TRUE(body.add(30));
    const auto first = answers.hold(std::string(40, 'a'));
    ASSERT_TRUE(first);
    EXPECT_TRUE(answers.hold(std::string(30, 'b')));
    EXPECT_EQ(holdings->held(), 100u);
    // One byte more is refused and keeps nothing.
    EXPECT_FALSE(answers.hold(std::string(9, 'c')));
    EXPECT_EQ(answers.count(), 2u);
    EXPECT_EQ(corvane::shell::over_holdings_limit(holdings->limit()),
              "the answers and bodies the page has not taken would pass the limit of 100 bytes");

    // What is taken, given back or let go makes room again.
    ASSERT_TRUE(answers.take_next(first->id, [](std::string_view) {}));
    EXPECT_EQ(holdings->held(), 92u);
    EXPECT_TRUE(answers.hold(std::string(8, 'd')));
    body.release();
    answers.clear();
    EXPECT_EQ(holdings->held(), 0u);
    EXPECT_TRUE(answers.hold(std::string(100, 'e')));
}
