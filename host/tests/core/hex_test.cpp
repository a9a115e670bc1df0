// The hexadecimal digit value shared by the JSON and URL escape readers.
#include "core/hex.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HexValue, DigitsOfBothCasesAndTheCharactersBesideThem) {
    const struct {
        char c;
        int value;
    } cases[] = {
        {'0', 0},
        {'9', 9},
        {'a', 10},
        {'f', 15},
        {'A', 10},
        {'F', 15},
        // The neighbours of each range, and bytes past ASCII.
        {'/', -1},
        {':', -1},
        {'`', -1},
        {'g', -1},
        {'@', -1},
        {'G', -1},
        {' ', -1},
        {'\0', -1},
        {'\xC3', -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corvane::hex_value(c.c), c.value) << "character " << static_cast<int>(c.c);
}

} // namespace
