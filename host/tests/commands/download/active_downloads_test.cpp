/*
 * Checks the registry through which a running download is cancelled by its id. A
 * DownloadRegistration enters its id on construction and takes it out on destruction; cancelling
 * only raises the registration's flag, and the entry stays until the download ends. The registry
 * must therefore outlive its registrations, which is why the tests declare it first.
 */
#include "commands/download/active_downloads.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace corvane::download {
namespace {

TEST(ActiveDownloads, CancelReachesOnlyTheLatestOfOneId) {
    ActiveDownloads registry;
    auto earlier = std::make_unique<DownloadRegistration>(registry, "same");
    auto later = std::make_unique<DownloadRegistration>(registry, "same");

    // Both registrations share one id, and the later one has taken over the entry, so its flag
    // alone is raised.
    EXPECT_TRUE(registry.cancel("same"));
    EXPECT_FALSE(earlier->cancelled());
    EXPECT_TRUE(later->cancelled());

    // The earlier one ending must not unregister the later one.
    earlier.reset();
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
    EXPECT_TRUE(registry.cancel("Abc")); // a second cancel is harmless
    EXPECT_TRUE(running.cancelled());
    EXPECT_TRUE(registry.contains("Abc")); // the download removes itself
}

TEST(ActiveDownloads, CancelAllWaitsForEveryDownloadToEndWithinTheLimit) {
    using namespace std::chrono_literals;
    ActiveDownloads registry;
    auto first = std::make_unique<DownloadRegistration>(registry, "a");
    auto second = std::make_unique<DownloadRegistration>(registry, "b");
    // Downloads end on their own threads once they see their flag.
    std::thread ending([&] {
        while (!first->cancelled() || !second->cancelled())
            std::this_thread::sleep_for(1ms);
        // Keeps both entries registered for a while after the flags are seen, so returning true
        // requires waiting for the removal, not just for the flags.
        std::this_thread::sleep_for(50ms);
        first.reset();
        second.reset();
    });
    EXPECT_TRUE(registry.cancel_all_and_wait(5s));
    EXPECT_FALSE(registry.contains("a"));
    ending.join();

    // This registration lives to the end of the test, so the wait must give up at 100 ms and
    // return false, with its flag raised all the same. The 2 s bound leaves room for a slow
    // machine.
    DownloadRegistration stuck(registry, "stuck");
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(registry.cancel_all_and_wait(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_TRUE(stuck.cancelled());
}

} // namespace
} // namespace corvane::download
