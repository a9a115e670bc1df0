// Guide times, JSON form, building from records, the store and both queries.
#include "channel/command_error.hpp"
#include "commands/epg/epg_commands.hpp"
#include "commands/epg/guide_builder.hpp"
#include "commands/epg/guide_log.hpp"
#include "commands/epg/guide_store.hpp"
#include "commands/epg/xmltv_reader.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::epg {
namespace {

// Checks the way of a guide from time strings and XMLTV documents through the builder and the
// store to the JSON that the two queries return. Small helpers turn literals into Program and
// EpgSource values, so a test can either run a whole document through parse_tv and GuideBuilder or
// fill a GuideStore directly. The range tests share a fixture whose commands read the fixture's
// own store, so they store sources first and query afterwards. Tests that look at log lines
// install a sink for their own duration and must clear it before the list it writes to goes away.
UtcTime at(const char* text) {
    const TimeParse parsed = parse_guide_time(text);
    // A bad literal in a test is reported with its text, and a default time is returned so that
    // the empty optional is never dereferenced.
    EXPECT_TRUE(parsed.time) << text;
    return parsed.time.value_or(UtcTime{});
}

TEST(GuideTime, ParsesThePatternAndRefusesTheRest) {
    struct Case {
        const char* text;
        const char* rfc3339; // null when refused
        const char* error;
    };
    // The offset is subtracted to reach UTC: 00:30 at +0100 is 23:30 of the day before, and 12:00
    // at -0230 is 14:30. Text that stops too early is a premature end, while a time without its
    // seconds fails on the space that stands where a digit belongs. Well-formed digits can still
    // be out of range, as with month 13, hour 24 or 29 February in 2023, which is no leap year.
    const Case cases[] = {
        {"20240101003000 +0100", "2023-12-31T23:30:00Z", nullptr},
        {"20240229120000 -0230", "2024-02-29T14:30:00Z", nullptr},
        {"19700101000000 +0000", "1970-01-01T00:00:00Z", nullptr},
        {"20240101000000", nullptr, "premature end of input"},
        {"202401010000 +0000", nullptr, "input contains invalid characters"},
        {"20240101000000 +00", nullptr, "premature end of input"},
        {"20240101000000 +0000 ", nullptr, "trailing input"},
        {"20240101000000 0000", nullptr, "input contains invalid characters"},
        {"2024010100000x +0000", nullptr, "input contains invalid characters"},
        {"20241301000000 +0000", nullptr, "input is out of range"},
        {"20230229000000 +0000", nullptr, "input is out of range"},
        {"20240101240000 +0000", nullptr, "input is out of range"},
        {"", nullptr, "premature end of input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TimeParse parsed = parse_guide_time(c.text);
        if (c.rfc3339) {
            // ASSERT leaves the test here, because the next line dereferences the optional.
            ASSERT_TRUE(parsed.time);
            EXPECT_EQ(format_rfc3339(*parsed.time), c.rfc3339);
        } else {
            EXPECT_FALSE(parsed.time);
            EXPECT_STREQ(parsed.error, c.error);
        }
    }
    // The fraction is printed with three, six or nine digits, whichever is the shortest that loses
    // nothing: 500000000 ns gives .500, 1000 ns gives .000001 and 7 ns needs all nine. The rows
    // above show that a whole second gets no fraction.
    EXPECT_EQ(format_rfc3339(UtcTime{0, 500000000}), "1970-01-01T00:00:00.500Z");
    EXPECT_EQ(format_rfc3339(UtcTime{0, 1000}), "1970-01-01T00:00:00.000001Z");
    EXPECT_EQ(format_rfc3339(UtcTime{0, 7}), "1970-01-01T00:00:00.000000007Z");
}

// Description, category and language stay empty, since the tests that use this helper don't vary
// them. The values are matched to the fields of Program by position, so a change in the order of
// its fields must be followed here.
Program program(const char* channel, const char* start, const char* stop, const char* title,
                std::optional<std::string> icon = std::nullopt) {
    return Program{at(start), at(stop), title, std::nullopt, channel, std::nullopt, std::move(icon), std::nullopt};
}

TEST(GuideJson, ProgramAndChannelKeepKeyOrderAndNulls) {
    Program full{
        at("20240101000000 +0000"), at("20240101013000 +0000"), "T\t\"\xc3\xa9\x01\x7f", "d", "One", "c", "i", "en"};
    EXPECT_EQ(to_json(full).dump(),
              R"({"start":"2024-01-01T00:00:00Z","stop":"2024-01-01T01:30:00Z","title":"T\t\"é\u0001)"
              "\x7f"
              R"(","desc":"d","channel":"One","category":"c","icon":"i","language":"en"})");
    const Program bare = program("One", "20240101000000 +0000", "20240101010000 +0000", "N");
    EXPECT_EQ(
        to_json(bare).dump(),
        R"({"start":"2024-01-01T00:00:00Z","stop":"2024-01-01T01:00:00Z","title":"N","desc":null,"channel":"One","category":null,"icon":null,"language":null})");
    // The id keeps its surrounding spaces next to the trimmed name, and an absent icon is written
    // as null instead of being left out. Using the dump of the bare programme checks that the
    // nested form equals the one it has alone.
    const EpgChannel row{" One ", "One", std::nullopt, {bare}};
    EXPECT_EQ(to_json(row).dump(),
              std::string(R"({"id":" One ","name":"One","icon":null,"programs":[)") + to_json(bare).dump() + "]}");
}

// Collects warnings for as long as it lives. The sink holds a pointer to this object, so it has to
// stay where it was built, and the destructor must clear the sink or later log calls would write
// to a dead vector. Messages of other levels are dropped.
struct Warnings {
    std::vector<std::string> lines;
    Warnings() {
        set_log_sink([this](LogLevel level, std::string_view, std::string_view message) {
            if (level == LogLevel::Warn)
                lines.emplace_back(message);
        });
    }
    ~Warnings() { set_log_sink(nullptr); }
};

// Here parse_tv hands its records to the builder as a sink instead of returning them. finish has
// to come after the parse, since it gives back the groups keyed by display name.
ProgramMap build(const std::string& document) {
    GuideBuilder builder;
    parse_tv(document, builder);
    return builder.finish();
}

TEST(GuideBuilding, ConvertsKeepsAndWarns) {
    Warnings warnings;
    const ProgramMap groups = build(
        "<tv>"
        "<channel id=\"a\"><display-name>First</display-name></channel>"
        "<channel id=\"a\"><display-name>Second</display-name></channel>"
        "<channel id=\"b\"><display-name>Shared</display-name></channel>"
        "<channel id=\"c\"><display-name>Shared</display-name></channel>"
        "<channel id=\"nameless\"/>"
        "<programme channel=\"a\" start=\"20240101003000 +0100\" stop=\"20240101013000 "
        "+0100\"><title>A1</title><title>x</title></programme>"
        "<programme channel=\"b\" start=\"20240101000000 +0000\" stop=\"20240101010000 "
        "+0000\"><title>B1</title></programme>"
        "<programme channel=\"c\" start=\"20240101000000 +0000\" stop=\"20240101010000 "
        "+0000\"><title>C1</title></programme>"
        "<programme channel=\"b\" start=\"20240101010000 +0000\" stop=\"20240101020000 "
        "+0000\"><title>B2</title></programme>"
        "<programme channel=\"nameless\" start=\"bad\"><title>x</title></programme>"
        "<programme channel=\"a\" start=\"20240101000000\" stop=\"20240101010000 +0000\"><title>x</title></programme>"
        "<programme channel=\"a\" start=\"20240101000000 +0000\"><title>x</title></programme>"
        "<programme channel=\"a\" start=\"20240101000000 +0000\" stop=\"2024010101 +0000\"><title>x</title></programme>"
        "<programme channel=\"a\" start=\"20240101000000 +0000\" stop=\"20240101010000 +0000\"/>"
        "</tv>");
    // Only "Second" and "Shared" remain. Id "a" is declared twice and the later display name wins,
    // so nothing is filed under "First", and a channel without a display name gets no group.
    ASSERT_EQ(groups.size(), 2u);
    const auto& second = groups.at("Second");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].title, "A1");
    EXPECT_EQ(format_rfc3339(second[0].start), "2023-12-31T23:30:00Z");
    EXPECT_EQ(second[0].channel, "Second");
    // Ids "b" and "c" have the same display name, so their programmes share one group and keep the
    // order of the document: B1, C1, B2.
    const auto& shared = groups.at("Shared");
    ASSERT_EQ(shared.size(), 3u);
    EXPECT_EQ(shared[0].title, "B1");
    EXPECT_EQ(shared[1].title, "C1");
    EXPECT_EQ(shared[2].title, "B2");
    // Each of the five dropped programmes gives one warning, in document order. The one for
    // "nameless" also has a bad start and no stop, but only the missing name is reported, so that
    // check comes first. A missing stop and a malformed one give the same text.
    EXPECT_EQ(warnings.lines, (std::vector<std::string>{
                                  "No channel name found for id: nameless",
                                  "Invalid start time format for program in channel a",
                                  "Invalid stop time format for program in channel a",
                                  "Invalid stop time format for program in channel a",
                                  "Program without title found in channel a",
                              }));
}

TEST(GuideBuilding, ProgrammesBeforeChannelsAndNoChannels) {
    const ProgramMap late = build("<tv><programme channel=\"a\" start=\"20240101000000 +0000\" stop=\"20240101010000 "
                                  "+0000\"><title>P</title></programme>"
                                  "<channel id=\"a\"><display-name>A</display-name></channel></tv>");
    // The programme comes before the channel that names it, so the builder can't discard a
    // programme just because its id is still unknown at that point.
    ASSERT_EQ(late.count("A"), 1u);
    // Installed after the first build, so only the messages of the second document are collected.
    Warnings warnings;
    EXPECT_TRUE(build("<tv><programme channel=\"a\" start=\"20240101000000 +0000\" stop=\"20240101010000 "
                      "+0000\"><title>P</title></programme></tv>")
                    .empty());
    EXPECT_EQ(warnings.lines, std::vector<std::string>{"No channel name found for id: a"});
}

// Groups the programmes by channel name and keeps their given order within a group. Reading
// p.channel in the same statement as the move is fine, because std::move is only a cast and the
// contents leave p inside push_back, after the key was looked up. An empty list gives a source
// that has a URL and no channels.
EpgSource source(const std::string& url, std::vector<Program> programs) {
    EpgSource out{url, {}};
    for (Program& p : programs)
        out.programs[p.channel].push_back(std::move(p));
    return out;
}

std::vector<std::string> titles(const std::vector<Program>& programs) {
    std::vector<std::string> out;
    for (const Program& p : programs)
        out.push_back(p.title);
    return out;
}

TEST(GuideStore, ReplacesByExactUrlAndKeepsOrder) {
    GuideStore store;
    EXPECT_FALSE(store.created());
    // Asking for programmes before the first store gives an empty list and no error.
    EXPECT_TRUE(store.channel_programs("One").empty());
    store.store(source("A", {program("One", "20240101000000 +0000", "20240101010000 +0000", "a-old")}));
    EXPECT_TRUE(store.created());
    store.store(source("B", {}));
    store.store(source("A ", {}));
    store.store(source("A", {program("One", "20240101000000 +0000", "20240101010000 +0000", "a-new")}));
    // Storing a URL again drops the old entry and appends the new one, so "A" moves from the front
    // to the end. "A " with its trailing space counts as another URL and stays.
    EXPECT_EQ(store.urls(), (std::vector<std::string>{"B", "A ", "A"}));
    EXPECT_EQ(titles(store.channel_programs("One")), std::vector<std::string>{"a-new"});

    std::vector<EpgSource> sources;
    sources.push_back(source("x", {}));
    sources.push_back(source("y", {}));
    sources.push_back(source("x", {}));
    // Every entry with the URL goes, not just the first: both "x" entries are removed and "y" is
    // left.
    remove_sources_with_url(sources, "x");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].url, "y");
}

TEST(GuideStore, ConcurrentFirstStoresBothLand) {
    GuideStore store;
    std::vector<std::thread> threads;
    // The threads race to make the very first store. The index is captured by value because the
    // loop changes it while the threads run.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&store, i] { store.store(source("u" + std::to_string(i), {})); });
    for (auto& t : threads)
        t.join();
    // The order depends on scheduling, so only the count is checked; a smaller one would mean that
    // one store overwrote another.
    EXPECT_EQ(store.urls().size(), 8u);
}

TEST(GuideStore, ChannelProgramsJoinSourcesStablyAndMatchExactly) {
    GuideStore store;
    store.store(source("S1", {program("One", "20240101020000 +0000", "20240101030000 +0000", "s1-late"),
                              program("One", "20240101010000 +0000", "20240101020000 +0000", "s1-same-a"),
                              program("One", "20240101010000 +0000", "20240101013000 +0000", "s1-same-b")}));
    store.store(source("S2", {program("One", "20240101010000 +0000", "20240101020000 +0000", "s2-same"),
                              program("One", "20240101000000 +0000", "20240101010000 +0000", "s2-early")}));
    // Programmes are ordered by start time alone, and equal starts keep the order of the sources
    // and then the order within a source. Of the three that start at 01:00, s1-same-a stays ahead
    // of s1-same-b although it ends later, 02:00 against 01:30.
    EXPECT_EQ(titles(store.channel_programs("One")),
              (std::vector<std::string>{"s2-early", "s1-same-a", "s1-same-b", "s2-same", "s1-late"}));
    // This query compares names exactly, with no trimming or case folding. The range query
    // differs, as it trims names first.
    EXPECT_TRUE(store.channel_programs(" One").empty());
    EXPECT_TRUE(store.channel_programs("one").empty());
    // Fetching S1 again puts its programmes after S2's.
    store.store(source("S1", {program("One", "20240101010000 +0000", "20240101020000 +0000", "s1-again")}));
    EXPECT_EQ(titles(store.channel_programs("One")), (std::vector<std::string>{"s2-early", "s2-same", "s1-again"}));
}

class RangeQuery : public ::testing::Test {
protected:
    // Unless told otherwise, a query covers 10:00 to 12:00 UTC on 1 January 2024 and skips
    // nothing, with room for 100 rows, so most tests only need to place programmes around those
    // hours.
    Json range(std::vector<std::string> names, std::uint64_t skip = 0, std::uint64_t limit = 100,
               const char* start = "20240101100000 +0000", const char* end = "20240101120000 +0000") {
        return bodies.get_epg_by_range(EpgRangeArgs{start, end, skip, limit, std::move(names)});
    }

    static std::vector<std::string> names_of(const Json& rows) {
        std::vector<std::string> out;
        for (const Json& row : rows)
            out.push_back(row["id"].get<std::string>());
        return out;
    }

    // Declared before the commands object that works on it, because members are built in this
    // order and destroyed in reverse. The framework makes a new fixture for each test, so every
    // test starts with an empty store.
    GuideStore store;
    GuideCommands bodies{store, FetchSettings{}};
};

TEST_F(RangeQuery, RejectsBeforeAnyGuideThenParsesTimes) {
    // Gives an empty string when the query succeeds, so an expected refusal that doesn't happen
    // shows up as a text mismatch.
    auto error_of = [&](const char* start, const char* end) {
        try {
            range({"x"}, 0, 10, start, end);
            return std::string();
        } catch (const CommandError& e) {
            return std::string(e.what());
        }
    };
    // Both times are malformed, yet the message is about the missing guide, so the store is
    // checked before the times are parsed.
    EXPECT_EQ(error_of("bad", "bad"), "EPG data not initialized");
    // In the same state the channel query answers with an empty array instead of throwing.
    EXPECT_EQ(bodies.get_channel_programs("x"), Json::array());
    // A source without channels is enough to count as guide data, so from here on the time errors
    // come through.
    store.store(source("S", {}));
    EXPECT_EQ(error_of("20240101", "20240101000000 +0000"), "premature end of input");
    EXPECT_EQ(error_of("20240101000000 +0000", "2024010100000x +0000"), "input contains invalid characters");
    EXPECT_EQ(range({"x"}), Json::array());
}

TEST_F(RangeQuery, MatchesTrimmedNamesWithInclusiveOverlap) {
    // Both ends of the window count as inside. Against 10:00 to 12:00, a stop at exactly 10:00 and
    // a start at exactly 12:00 are kept, while a stop at 09:59:59 is not.
    store.store(source("S1", {
                                 program(" News ", "20240101090000 +0000", "20240101100000 +0000", "ends-at-start"),
                                 program(" News ", "20240101080000 +0000", "20240101095959 +0000", "ends-before"),
                                 program(" News ", "20240101120000 +0000", "20240101130000 +0000", "starts-at-end"),
                                 program("Sport", "20240101000000 +0000", "20240101010000 +0000", "outside"),
                                 program("news", "20240101100000 +0000", "20240101110000 +0000", "other-case"),
                             }));
    // Three of the requested names trim to "News", one of them by losing an em space, and they
    // still give a single row. "Sport" exists but has nothing in the window, so it gets no row,
    // and "news" isn't matched because case counts.
    const Json rows = range({"News\t", "News", "Sport", "\xe2\x80\x83News"});
    ASSERT_EQ(rows.size(), 1u);
    // The id is the channel name as stored, and only the name field is trimmed.
    EXPECT_EQ(rows[0]["id"], " News ");
    EXPECT_EQ(rows[0]["name"], "News");
    std::vector<std::string> got;
    for (const Json& p : rows[0]["programs"])
        got.push_back(p["title"].get<std::string>());
    EXPECT_EQ(got, (std::vector<std::string>{"ends-at-start", "starts-at-end"}));
    EXPECT_EQ(range({}), Json::array());
    // An end before the start keeps only programmes that span the gap.
    EXPECT_EQ(range({"News"}, 0, 10, "20240101123000 +0000", "20240101093000 +0000").size(), 0u);
}

TEST_F(RangeQuery, JoinsSourcesPicksIconAndSortsRowsByBytes) {
    // s1-a is stored first although it starts an hour after s1-b. This separates the stored order,
    // which decides the icon, from the start order of the finished list.
    store.store(source("S1", {
                                 program("A", "20240101110000 +0000", "20240101113000 +0000", "s1-a"),
                                 program("A", "20240101100000 +0000", "20240101103000 +0000", "s1-b", "late-icon"),
                                 program("Zed", "20240101100000 +0000", "20240101110000 +0000", "z"),
                                 program("a", "20240101100000 +0000", "20240101110000 +0000", "lower"),
                                 program("10", "20240101100000 +0000", "20240101110000 +0000", "ten"),
                                 program("9", "20240101100000 +0000", "20240101110000 +0000", "nine"),
                                 program("\xc3\x89t\xc3\xa9", "20240101100000 +0000", "20240101110000 +0000", "accent"),
                                 program("AB", "20240101100000 +0000", "20240101110000 +0000", "longer"),
                             }));
    store.store(source("S2", {program("A", "20240101110000 +0000", "20240101120000 +0000", "s2-a", "s2-icon")}));
    const Json rows = range({"A", "Zed", "a", "10", "9", "\xc3\x89t\xc3\xa9", "AB"});
    // Rows are compared as bytes, so digits come before capitals, capitals before small letters
    // and accented letters last. "10" precedes "9" because the comparison is textual, and "A"
    // precedes "AB" as its prefix.
    EXPECT_EQ(names_of(rows), (std::vector<std::string>{"10", "9", "A", "AB", "Zed", "a", "\xc3\x89t\xc3\xa9"}));
    const Json& a = rows[2];
    // The first in-window programme of S1 has no icon, so S2's first one gives it.
    EXPECT_EQ(a["icon"], "s2-icon");
    std::vector<std::string> got;
    for (const Json& p : a["programs"])
        got.push_back(p["title"].get<std::string>());
    // s1-a and s2-a both start at 11:00 and keep the order of their sources.
    EXPECT_EQ(got, (std::vector<std::string>{"s1-b", "s1-a", "s2-a"}));
}

TEST_F(RangeQuery, PagesSaturate) {
    std::vector<Program> programs;
    std::vector<std::string> names;
    for (const char* n : {"a", "b", "c", "d", "e"}) {
        programs.push_back(program(n, "20240101100000 +0000", "20240101110000 +0000", n));
        names.push_back(n);
    }
    store.store(source("S", programs));
    EXPECT_EQ(range(names, 0, 20).size(), 5u);
    // A skip beyond the five rows gives an empty page, not an error.
    EXPECT_EQ(range(names, 10, 20).size(), 0u);
    EXPECT_EQ(names_of(range(names, 3, 1)), std::vector<std::string>{"d"});
    // A limit of 0 means no rows; it doesn't mean unlimited.
    EXPECT_EQ(range(names, 2, 0).size(), 0u);
    // A plain 4 + UINT64_MAX would wrap around to 3 and put the end of the page before its start,
    // so the sum has to stop at the largest value.
    EXPECT_EQ(names_of(range(names, 4, UINT64_MAX)), std::vector<std::string>{"e"});
    EXPECT_EQ(range(names, UINT64_MAX, UINT64_MAX).size(), 0u);
}

// The progress lines go through the guide's log, to its sink when one is set.
TEST_F(RangeQuery, PrintsProgressThroughTheGuideLog) {
    std::vector<std::string> lines;
    set_log_sink([&](LogLevel level, std::string_view target, std::string_view message) {
        EXPECT_EQ(target, LOG_TARGET);
        if (level == LogLevel::Print)
            lines.emplace_back(message);
    });
    std::vector<Program> programs;
    for (const char* n : {"a", "b", "c"})
        programs.push_back(program(n, "20240101100000 +0000", "20240101110000 +0000", n));
    store.store(source("S", programs));
    range({"a", "b", "c", "zz"}, 1, 1);
    // The sink refers to the local vector, so it is removed before that vector is destroyed.
    set_log_sink(nullptr);
    // Four names are asked for, but "zz" has no channel, so three match. Skip 1 and limit 1 then
    // select the half-open range from index 1 to 2, which is one row.
    EXPECT_EQ(lines, (std::vector<std::string>{"EPG Request - skip: 1, limit: 1", "Channel names count: 4",
                                               "Total matching channels found: 3",
                                               "Returning channels from index 1 to 2", "Returning 1 channels"}));
}

TEST(GuideTrim, UnicodeWhiteSpace) {
    // The no-break space, ideographic space, narrow no-break space and line feed go from the ends,
    // while the space between x and y stays.
    EXPECT_EQ(trim_white_space("\xc2\xa0\xe3\x80\x80 x y\xe2\x80\xaf\n"), "x y");
    EXPECT_EQ(trim_white_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx"); // zero width space is not White_Space
    EXPECT_EQ(trim_white_space(" \t "), "");
}

} // namespace
} // namespace corvane::epg
