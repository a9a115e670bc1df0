/*
 * Checks how running downloads are found by id for cancelling: constructing a DownloadRegistration
 * enters it in the registry, destroying it takes it out, and cancel only sets a flag that the
 * registration reports.
 */
#include "commands/download/active_downloads.hpp"

#include <gtest/gtest.h>

namespace corvane::download {
namespace {

TEST(ActiveDownloads, CancelReachesOnlyTheLatestOfOneId) {
    ActiveDownloads registry;
    auto earlier = std::make_unique<DownloadRegistration>(registry, "same");
    auto later = std::make_unique<DownloadRegistration>(registry, "same");

    EXPECT_TRUE(registry.cancel("same"));
    EXPECT_FALSE(earlier->cancelled());
    EXPECT_TRUE(later->cancelled());

    // The earlier one ending must not unregister the later one.
    earlier.reset();
    // Destroying the earlier registration must compare more than the id, since both share "same";
    // erasing by id alone would leave the later download beyond the reach of cancel.
    EXPECT_TRUE(registry.contains("same"));
    later.reset();
    EXPECT_FALSE(registry.contains("same"));
}

TEST(ActiveDownloads, IdsMatchByteForByte) {
    ActiveDownloads registry;
    DownloadRegistration running(registry, "Abc");
    EXPECT_FALSE(registry.cancel("abc"));
    EXPECT_FALSE(registry.cancel("Abc "));
    EXPECT_FALSE(registry.cancel("never-started"));
    EXPECT_FALSE(running.cancelled());
    EXPECT_TRUE(registry.cancel("Abc"));
    EXPECT_TRUE(registry.cancel("Abc"));  // a second cancel is harmless
    EXPECT_TRUE(running.cancelled());
    EXPECT_TRUE(registry.contains("Abc"));  // the download removes itself
}

} // namespace
} // namespace corvane::download
