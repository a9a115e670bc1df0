// The call reply and the event name rule.
#include "channel/reply.hpp"
#include "shell/event_hub.hpp"

#include <vector>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct Answer {
    bool ok;
    std::string text;
};

// The callback holds `answers` by reference and can still be called when an unanswered Reply is
// destroyed, so the vector must outlive every Reply made here; the tests' inner scopes ensure that
// before they look at it.
Reply recording(std::vector<Answer>& answers) {
    return Reply([&answers](bool ok, std::string text) { answers.push_back({ok, std::move(text)}); });
}

} // namespace

TEST(Reply, IsAnsweredExactlyOnce) {
    std::vector<Answer> answers;
    {
        auto reply = recording(answers);
        // The text expected below has "b" before "a": keys go out in insertion order, not sorted.
        reply.resolve(Json{{"b", 1}, {"a", 2}});
        reply.reject("late");
        reply.resolve(nullptr);
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].text, R"({"b":1,"a":2})");
}

TEST(Reply, DroppedOrOverwrittenRepliesReject) {
    std::vector<Answer> answers;
    { auto reply = recording(answers); }
    {
        auto reply = recording(answers);
        auto moved = std::move(reply);
        // One answer comes from the block above, one from this assignment and one when `moved` is
        // destroyed; the moved-from `reply` adds none, hence three.
        moved = recording(answers); // the first reply is rejected, not lost
    }
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& a : answers) {
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, Reply::UNANSWERED);
    }
}

TEST(EventName, OnlyLettersDigitsAndFourMarks) {
    for (const char* good : {"download-progress", "mpv-process-added", "a/b:c_d", "X9"})
        EXPECT_TRUE(shell::is_valid_event_name(good)) << good;
    // The last name is made of letters, but two of them are not ASCII.
    for (const char* bad : {"", "with space", "quote\"", "semi;colon", "ação"})
        EXPECT_FALSE(shell::is_valid_event_name(bad)) << bad;
}
