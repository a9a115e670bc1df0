/*
 * Pins the text of each database migration to the byte. The list from corvane::migrations() is
 * walked in step with a table of expected versions, descriptions, sizes and SHA-384 digests, so
 * order matters as much as content. Size, line count and layout are checked beside the digest
 * because a digest alone shows that a text changed but not how.
 */
#include "app/migrations.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

// Returns the digest as lower-case hex, two digits a byte with the high half first: the byte 0xa6
// becomes "a6". SHA-384 gives 48 bytes, hence 96 digits.
std::string sha384_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha384(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 0xf];
    }
    return out;
}

struct Expected {
    std::int64_t version;
    const char* description;
    std::size_t bytes;
    std::size_t lines;
    const char* sha384;
};

// The checksums existing databases hold: a text that drifts by one byte is
// refused by every installed copy.
const Expected EXPECTED[] = {
    {1, "Create initial tables for playlist data", 3091, 67,
     "0f96d5640e6239f6acd53a22c8d43021d8a0b1e3d1adf300923786ec5175d48311edf5135199703b3aa8faacb8c3a0cd"},
    {3, "Add episode_progress table for tracking playback progress", 753, 16,
     "a6ecb77488be43f00aaf78efb4e0022c39a15f16509edc9c314cdaf00433f6a02a625e203434ae2e60c4675b9e35840f"},
    {4, "Add watched_episodes table for tracking watched episodes", 647, 14,
     "f05ef3ffd8d96e2109fb9c2e10cabc5020afc6b616abdff1823e7a95e8daa2dd5d7cd6e1da336d807dabaade74d7653d"},
    {5, "Add movie_progress table for tracking movie playback progress", 638, 14,
     "0d74b5e88d2eebf177ef22bc2e9c63b4ebae3582e99061d1397ca7b18b8620bc67b8b4e9f3936b03ee4a5bdb6176f95d"},
    {6, "Add downloads table for tracking downloaded content", 1030, 21,
     "fb4bb4517520c8da1b510129a3e65b0412ea95bd989c9ffcd28514ad712a73c54d0a727d9052818fefd76d292a6fc8a7"},
    {7, "Add content_search index for title search", 977, 18,
     "1e80336ba3a71d1c95ec515a4c58828da3cf84b4e5dfafe881062a5b50379ec16b6e90c043b160c92f8e5ee240b392a3"},
    {8, "Drop content_search triggers", 183, 5,
     "049e939f651185d45a029021b6788bc2dc85dae7fb913bed265b0033d87244f9bca3672480a587aa981bb0871bf30cea"},
};

TEST(Migrations, TextsMatchTheStoredChecksums) {
    const auto list = corvane::migrations();
    // Stops the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(list.size(), std::size(EXPECTED));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& m = list[i];
        // Paired by position and not by version number: index 1 holds version 3, as there is no
        // version 2.
        const auto& want = EXPECTED[i];
        SCOPED_TRACE("version " + std::to_string(want.version));
        EXPECT_EQ(m.version, want.version);
        EXPECT_EQ(m.description, want.description);
        EXPECT_EQ(m.kind, corvane::shell::MigrationKind::Up);
        EXPECT_EQ(m.sql.size(), want.bytes);
        // The last line has no newline of its own, hence the extra one: four newlines make five
        // lines.
        EXPECT_EQ(static_cast<std::size_t>(std::count(m.sql.begin(), m.sql.end(), '\n')) + 1, want.lines);
        EXPECT_EQ(sha384_hex(m.sql), want.sha384);
        // The layout rules the checksum depends on, so a failure says why.
        EXPECT_EQ(m.sql.front(), '\n');
        // The text after the last newline must be exactly eight spaces, so trimming trailing
        // blanks breaks the digest.
        EXPECT_EQ(m.sql.substr(m.sql.rfind('\n') + 1), std::string(8, ' '));
        // Converting line endings or indentation would change the bytes too.
        EXPECT_EQ(m.sql.find_first_of("\r\t"), std::string::npos);
    }
}

} // namespace
