// Which folder the program takes its web process extension from.
#include "shell/page_extension.hpp"
#include "support/temp_dir.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;

TEST(PageExtension, TriesBesideTheProgramThenTheInstalledLayout) {
    test::TempDir root;
    const auto program = root.path() / "usr" / "bin" / "corvane-player";
    const auto dirs = page_extension_dirs(program);
    ASSERT_EQ(dirs.size(), 3u);
    EXPECT_EQ(dirs[0], program.parent_path() / "webext");
    // The installed folder as seen from the program's own folder: it stays
    // inside the tree the program was installed into, under lib.
    const auto relative = dirs[1].lexically_relative(root.path() / "usr");
    EXPECT_EQ(*relative.begin(), "lib") << dirs[1];
    EXPECT_EQ(relative.filename(), "webext");
    // The configured prefix's folder, the same layout.
    EXPECT_TRUE(dirs[2].is_absolute());
    EXPECT_TRUE(dirs[2].generic_string().ends_with(relative.generic_string())) << dirs[2];
}

TEST(PageExtension, TakesTheFirstFolderThatExists) {
    test::TempDir root;
    const auto program = root.path() / "usr" / "bin" / "corvane-player";
    const auto dirs = page_extension_dirs(program);
    fs::create_directories(program.parent_path());

    // Nothing under the tree: whatever is found is outside it (the configured prefix, if installed).
    const auto none = find_page_extension_dir(program);
    EXPECT_TRUE(!none || none->string().rfind(root.path().string(), 0) != 0) << *none;

    fs::create_directories(dirs[1]);
    EXPECT_EQ(find_page_extension_dir(program), dirs[1]);

    // A file named like the folder beside the program does not count.
    std::ofstream(dirs[0]) << "not a folder";
    EXPECT_EQ(find_page_extension_dir(program), dirs[1]);

    fs::remove(dirs[0]);
    fs::create_directories(dirs[0]);
    EXPECT_EQ(find_page_extension_dir(program), dirs[0]);
}

} // namespace
} // namespace corvane::shell
