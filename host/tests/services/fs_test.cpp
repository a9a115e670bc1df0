// The file service: text decoding, writes, and the path refusals.
#include "shell/services/fs.hpp"
#include "service_test_support.hpp"

#include <fstream>

using namespace corvane;
using namespace corvane::shell;

// Each pair is raw input and the text the page should get. A bad subpart becomes one EF BF BD
// however many bytes it spans: E2 82 before 'x' gives one replacement, whereas C0 AF gives two, as
// neither byte can begin or continue a sequence there.
TEST(Utf8Decoding, DropsTheMarkAndReplacesEachBadSubpart) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\xEF\xBB\xBF#EXTM3U", "#EXTM3U"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"}, // only one leading mark is dropped
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},                       // truncated at the end
        {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},           // one replacement for the maximal subpart
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
        {"\xF0\x9F\x93\xBA tv", "\xF0\x9F\x93\xBA tv"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

// Gives each test its own temporary directory and a service set up on paths below it. Members are
// destroyed in reverse order, so the service goes first and the directory last.
class FsServiceTest : public testing::Test {
protected:
    void SetUp() override {
        paths = test::paths_under(dir.path());
        // SetUp has to fill paths before this call, because the service receives them through the
        // environment.
        service.initialise(ServiceEnv{paths, settings, nullptr});
    }
    test::TempDir dir;
    AppPaths paths;
    Json settings;
    FsService service;
};

TEST_F(FsServiceTest, ReadsTextFilesAsThePageNeedsThem) {
    const auto file = dir.path() / "list.m3u";
    // Written in binary so the bytes land as given. The lone E9 is followed by a newline, which
    // cannot continue it, so it reads back as one U+FFFD and the newline survives.
    std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,Caf\xE9\nhttp://a/1\n";
    auto out = test::call(service, "read_text_file", Json{{"path", file.string()}});
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.value, "#EXTM3U\n#EXTINF:-1,Caf\xEF\xBF\xBD\nhttp://a/1\n");

    auto missing = test::call(service, "read_text_file", Json{{"path", (dir.path() / "nope.m3u").string()}});
    EXPECT_FALSE(missing.ok);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(missing.text.rfind("failed to open file at path: ", 0), 0u) << missing.text;
}

TEST_F(FsServiceTest, WritesTextAndBytesAndRemoves) {
    const auto text_file = paths.download_dir / "export.m3u";
    ASSERT_TRUE(test::call(service, "write_text_file", Json{{"path", text_file.string()}, {"contents", "#EXTM3U\n"}}).ok);
    // The second write is shorter than the first. Reading back exactly "x" proves that the old
    // contents are replaced, with no tail of "#EXTM3U" left over.
    ASSERT_TRUE(test::call(service, "write_text_file", Json{{"path", text_file.string()}, {"contents", "x"}}).ok);
    EXPECT_EQ(test::call(service, "read_text_file", Json{{"path", text_file.string()}}).value, "x");

    const auto deb = paths.download_dir / "Corvane_Update_2.1.0.deb";
    // "AAEC/w==" is the bytes 00 01 02 FF.
    auto wrote = test::call(service, "write_file", Json{{"path", deb.string()}, {"data", "AAEC/w=="}});
    ASSERT_TRUE(wrote.ok) << wrote.text;
    std::ifstream in(deb, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length is given because the first byte is NUL; without it the expected string would be
    // empty.
    EXPECT_EQ(bytes, std::string("\x00\x01\x02\xFF", 4));
    EXPECT_FALSE(test::call(service, "write_file", Json{{"path", deb.string()}, {"data", "not base64!"}}).ok);

    EXPECT_EQ(test::call(service, "exists", Json{{"path", deb.string()}}).value, true);
    EXPECT_TRUE(test::call(service, "remove", Json{{"path", deb.string()}}).ok);
    EXPECT_EQ(test::call(service, "exists", Json{{"path", deb.string()}}).value, false);
    // Removing a path that is already gone is reported as an error, not passed over, and the
    // message carries the system's text.
    auto again = test::call(service, "remove", Json{{"path", deb.string()}});
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.text.find("No such file or directory"), std::string::npos) << again.text;
}

TEST_F(FsServiceTest, RefusesParentComponentsBeforeTheScope) {
    const std::string traversal =
        "invalid args `path` for command `read_text_file`: cannot traverse directory, rewrite the path without the use of `../`";
    // The last two paths lie outside the temporary directory, yet they get the traversal text and
    // not "forbidden path". That fixes the order: parent components are looked for first, the
    // scope second.
    for (const std::string& path : {paths.download_dir.string() + "/../x", std::string("/a/.."), std::string("../etc/passwd")}) {
        auto out = test::call(service, "read_text_file", Json{{"path", path}});
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text, traversal) << path;
    }
    // ".." inside a name is not a parent component.
    const auto dotted = dir.path() / "a..b.m3u";
    std::ofstream(dotted) << "ok";
    EXPECT_EQ(test::call(service, "read_text_file", Json{{"path", dotted.string()}}).value, "ok");

    // Without a ".." this path gets past the traversal check and is then refused by the scope,
    // with the path repeated as it was given.
    auto relative = test::call(service, "write_text_file", Json{{"path", "relative.txt"}, {"contents", ""}});
    EXPECT_EQ(relative.text, "forbidden path: relative.txt");
    // A missing key is answered with the argument and the command named, so the caller can tell it
    // from a refused path.
    auto missing = test::call(service, "write_text_file", Json{{"contents", ""}});
    EXPECT_EQ(missing.text, "invalid args `path` for command `write_text_file`: command write_text_file missing required key path");
}
