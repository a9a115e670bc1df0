// When a web process that stopped answering is due to be ended.
#include "shell/hang_watch.hpp"

#include <chrono>

#include <gtest/gtest.h>

using corvane::shell::HangWatch;
using namespace std::chrono_literals;

namespace {
const HangWatch::Clock::time_point T0{std::chrono::hours(1)};
}

TEST(HangWatch, DueOnlyOnceTheProcessHasNotAnsweredForTheWholeLimit) {
    HangWatch watch(5s);
    EXPECT_FALSE(watch.due(T0));
    EXPECT_EQ(watch.report(true, T0), std::nullopt);
    EXPECT_FALSE(watch.due(T0 + 60s));

    EXPECT_EQ(watch.report(false, T0), T0 + 5s);
    EXPECT_EQ(watch.deadline(), T0 + 5s);
    EXPECT_FALSE(watch.due(T0 + 4999ms));
    EXPECT_TRUE(watch.due(T0 + 5s));
    EXPECT_TRUE(watch.due(T0 + 60s));
}

TEST(HangWatch, AnAnswerInBetweenStartsTheWaitAgain) {
    HangWatch watch(5s);
    watch.report(false, T0);
    // Repeated reports of the same stall keep its start.
    EXPECT_EQ(watch.report(false, T0 + 3s), T0 + 5s);
    EXPECT_TRUE(watch.due(T0 + 5s));

    // It answered at 4 s: stalls of 4 s and 4 s are not one of 8 s.
    watch.reset();
    watch.report(false, T0);
    watch.report(true, T0 + 4s);
    EXPECT_FALSE(watch.due(T0 + 5s));
    EXPECT_EQ(watch.report(false, T0 + 6s), T0 + 11s);
    EXPECT_FALSE(watch.due(T0 + 10s));
    EXPECT_TRUE(watch.due(T0 + 11s));
}

TEST(HangWatch, AReplacedProcessStartsClean) {
    HangWatch watch(5s);
    watch.report(false, T0);
    watch.reset();
    EXPECT_EQ(watch.deadline(), std::nullopt);
    EXPECT_FALSE(watch.due(T0 + 60s));
    EXPECT_EQ(watch.report(false, T0 + 60s), T0 + 65s);
}
