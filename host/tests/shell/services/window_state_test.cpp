// The window-state file: its exact bytes, what counts as valid, how it is written.
#include "service_test_support.hpp"
#include "shell/services/window_state.hpp"
#include "support/files.hpp"

#include <fstream>

using namespace corvane;
using namespace corvane::shell;
using test::read_file;

namespace {

// Pins down how window states are kept between runs, from the text format up to the service that
// uses it. GOLDEN and golden_state are the same state as text and as a value, and the tests
// convert between them in both directions. Further tests cover which texts the parser refuses, how
// the file is replaced on disk and when a saved position still lies on a monitor. The last test
// starts the service on such a file and follows the loaded state through its snapshot, its command
// replies and a save.
const char* GOLDEN = "{\n"
                     "  \"main\": {\n"
                     "    \"width\": 1024,\n"
                     "    \"height\": 700,\n"
                     "    \"x\": -8,\n"
                     "    \"y\": 31,\n"
                     "    \"prev_x\": 100,\n"
                     "    \"prev_y\": 120,\n"
                     "    \"maximized\": true,\n"
                     "    \"visible\": true,\n"
                     "    \"decorated\": true,\n"
                     "    \"fullscreen\": false\n"
                     "  }\n"
                     "}";

// The values are positional and follow the order of the fields in GOLDEN. The six numbers all
// differ, so two swapped fields would show up in the comparisons.
WindowState golden_state() { return WindowState{1024, 700, -8, 31, 100, 120, true, true, true, false}; }

} // namespace

TEST(WindowStateFile, HasTheExactBytes) {
    // Compares the text itself, so indentation, field order and the absence of a final newline are
    // part of the format.
    EXPECT_EQ(serialise_window_states({{"main", golden_state()}}), GOLDEN);
    EXPECT_EQ(serialise_window_states({}), "{}");
    auto parsed = parse_window_states(GOLDEN);
    // ASSERT stops the test here, because the next line dereferences the result and it must not be
    // empty.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("main"), golden_state());
}

TEST(WindowStateFile, InvalidFilesAreIgnoredWhole) {
    // Ends before "fullscreen" so that each case can add, omit or extend the last part of an
    // otherwise valid entry.
    const std::string fields =
        R"("width": 800, "height": 600, "x": 1, "y": 2, "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true)";
    // A refused text gives no result at all, not a partial one. Extra members are accepted, but a
    // missing, repeated or wrongly typed field is not. The value 2147483648 is one more than a
    // signed 32-bit integer can hold, and the truncated case stops right after "x": in GOLDEN,
    // before its value.
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    } cases[] = {
        {"complete", "{\"main\": {" + fields + ", \"fullscreen\": false}}", true},
        {"extra members ignored", "{\"main\": {" + fields + ", \"fullscreen\": false, \"zoom\": 2}}", true},
        {"two labels",
         "{\"main\": {" + fields + ", \"fullscreen\": false}, \"other\": {" + fields + ", \"fullscreen\": true}}",
         true},
        {"fullscreen missing", "{\"main\": {" + fields + "}}", false},
        {"field twice", "{\"main\": {" + fields + ", \"fullscreen\": false, \"x\": 5}}", false},
        {"negative width",
         R"({"main": {"width": -1, "height": 600, "x": 1, "y": 2, "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
         false},
        {"x beyond 32 bits",
         R"({"main": {"width": 1, "height": 600, "x": 2147483648, "y": 2, "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
         false},
        {"float size",
         R"({"main": {"width": 800.5, "height": 600, "x": 1, "y": 2, "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
         false},
        {"boolean as number",
         R"({"main": {"width": 800, "height": 600, "x": 1, "y": 2, "prev_x": 0, "prev_y": 0, "maximized": 0, "visible": true, "decorated": true, "fullscreen": false}})",
         false},
        {"truncated", std::string(GOLDEN).substr(0, 60), false},
        {"not an object", "[]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_window_states(c.text).has_value(), c.valid) << c.what;
}

TEST(WindowStateFile, IsReplacedThroughARename) {
    test::TempDir dir;
    // The test does not create "cfg" itself, so the first write also has to make the parent
    // directory.
    const auto file = dir.path() / "cfg" / WINDOW_STATE_FILE;
    write_window_states(file, {{"main", golden_state()}});
    EXPECT_EQ(read_file(file), GOLDEN);
    // The old file stays whole until the new one is complete: it is a
    // different inode after the write, and no temporary file is left.
    std::filesystem::path hard_link = dir.path() / "old";
    // The link keeps the first file reachable after its name is taken over. Writing in place would
    // change the text under both names, and the link would then read "{}" as well.
    std::filesystem::create_hard_link(file, hard_link);
    write_window_states(file, {});
    EXPECT_EQ(read_file(file), "{}");
    EXPECT_EQ(read_file(hard_link), GOLDEN);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    // The hard link lies one level up and is not counted, so the one entry is the state file and a
    // leftover temporary file would make it two.
    EXPECT_EQ(entries, 1);
}

TEST(WindowStateFile, PositionCountsWhenACornerTouchesAMonitor) {
    // Rect is x, y, width, height, so this monitor covers x from 0 to 1279 and y from 0 to 1023.
    // The window at -700, -500 with size 800 by 600 has its bottom-right corner at 100, 100 and
    // counts, while the one at -900 ends at x = -100 and does not.
    const Rect monitor{0, 0, 1280, 1024};
    struct Case {
        Rect window;
        bool touches;
    } cases[] = {
        {{100, 100, 800, 600}, true},    {{-700, -500, 800, 600}, true}, // bottom-right corner on screen
        {{1279, 1023, 800, 600}, true},                                  // top-left corner on the last pixel
        {{1280, 0, 800, 600}, false},                                    // right edge is exclusive
        {{3000, 3000, 800, 600}, false},                                 // a monitor that is gone
        {{-900, 0, 800, 600}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(touches_monitor(c.window, monitor), c.touches) << c.window.x << "," << c.window.y;
}

TEST(WindowStateService, LoadsAtStartAndAnswersItsCommands) {
    test::TempDir dir;
    const auto paths = test::paths_under(dir.path());
    // Has to be written before initialise, which is where the service loads the file.
    std::ofstream(paths.config_dir / WINDOW_STATE_FILE, std::ios::binary) << GOLDEN;
    WindowStateService service;
    Json settings;
    service.initialise(ServiceEnv{paths, settings, nullptr});
    EXPECT_EQ(service.snapshot().at("main"), golden_state());

    EXPECT_EQ(test::call(service, "filename", Json::object()).value, ".window-state.json");
    // The accepted flags fit in the low six bits, whose sum is 63. 64 is the first bit beyond
    // them, and the message repeats the offending value.
    EXPECT_EQ(test::call(service, "save_window_state", Json{{"flags", 64}}).text, "Invalid state flags bits: 64");
    EXPECT_EQ(test::call(service, "restore_state", Json{{"label", "main"}, {"flags", 128}}).text,
              "Invalid state flags bits: 128");
    // With valid flags the request gets as far as the label, so this error is about the unknown
    // window.
    EXPECT_EQ(test::call(service, "restore_state", Json{{"label", "other"}, {"flags", 63}}).text,
              "Couldn't find window with label: other");
    // Without a window, a save writes the cache as it is.
    std::filesystem::remove(paths.config_dir / WINDOW_STATE_FILE);
    ASSERT_TRUE(test::call(service, "save_window_state", Json{{"flags", 63}}).ok);
    // The file was removed before the save, so these bytes can only come from the state loaded at
    // the start.
    EXPECT_EQ(read_file(paths.config_dir / WINDOW_STATE_FILE), GOLDEN);

    // A second instance is needed because loading happens at initialise. An entry without its
    // fields leaves the new service with an empty state, and starting it does not fail.
    WindowStateService broken;
    std::ofstream(paths.config_dir / WINDOW_STATE_FILE, std::ios::binary) << "{\"main\": {}}";
    broken.initialise(ServiceEnv{paths, settings, nullptr});
    EXPECT_TRUE(broken.snapshot().empty());
}
