#include "commands/download/download_record.hpp"
#include "test_support.hpp"

#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::download {
namespace {

using corvane::test::TempDir;
namespace fs = std::filesystem;

TEST(DownloadRecordTest, KeepsEachPathAsItsBytesThroughEveryChange) {
    TempDir root;
    const DownloadRecord record(root.path() / "config" / DOWNLOAD_RECORD_FILE);
    EXPECT_FALSE(record.exists());
    // A folder name need not be UTF-8, and a title may hold a line break.
    const std::string folder = root.path().string() + "/caf\xE9 films";
    const std::string part = folder + "/Two\nLines.mp4.part";
    const std::string film = folder + "/Two\nLines.mp4";
    ASSERT_EQ(record.add_part(part), 0);
    EXPECT_TRUE(record.exists());
    EXPECT_EQ(record.parts(), std::vector<std::string>{part});
    EXPECT_FALSE(record.holds_file(part));

    const FileIdentity identity{123456, -5, 999999999};
    ASSERT_EQ(record.completed(part, film, identity), 0);
    EXPECT_TRUE(record.parts().empty());
    EXPECT_TRUE(record.holds_file(film));
    EXPECT_EQ(record.saved_file(film)->identity, identity);
    EXPECT_FALSE(record.holds_file(folder + "/Two"));
    ASSERT_EQ(record.forget(film), 0);
    EXPECT_FALSE(record.holds_file(film));

    // Private to the user, and nothing of the temporary file is left.
    struct stat info {};
    ASSERT_EQ(::stat((root.path() / "config" / DOWNLOAD_RECORD_FILE).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root.path() / "config").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(root.path() / "config" / (std::string(DOWNLOAD_RECORD_FILE) + ".tmp")));

    // A list that cannot be written says why; one that keeps nothing holds nothing.
    corvane::test::write_file(root.path() / "plain", "");
    EXPECT_EQ(DownloadRecord(root.path() / "plain" / DOWNLOAD_RECORD_FILE).add_part(part), ENOTDIR);
    EXPECT_EQ(DownloadRecord().add_part(part), 0);
    EXPECT_TRUE(DownloadRecord().parts().empty());
}

// A record written before identities were kept still names its files, and
// a record written now still reads as one of the earlier form.
TEST(DownloadRecordTest, EarlierRecordsStayReadableBothWays) {
    TempDir root;
    const fs::path file = root.path() / DOWNLOAD_RECORD_FILE;
    const std::string old_film = root.path().string() + "/Old 1 2.mp4";
    const std::string part = root.path().string() + "/Running.mp4.part";
    const std::string earlier = "F" + old_film + '\0' + "P" + part + '\0';
    corvane::test::write_file(file, earlier);
    const DownloadRecord record(file);
    ASSERT_TRUE(record.saved_file(old_film));
    EXPECT_FALSE(record.saved_file(old_film)->identity);
    EXPECT_EQ(record.parts(), std::vector<std::string>{part});

    const std::string film = root.path().string() + "/New.mp4";
    ASSERT_EQ(record.completed(root.path().string() + "/New.mp4.part", film, FileIdentity{7, 8, 9}), 0);
    EXPECT_FALSE(record.saved_file(old_film)->identity);
    // The earlier reader took an entry of its two kinds, a slash after the
    // kind, and passed over any other.
    const std::string text = corvane::test::read_file(file);
    EXPECT_NE(text.find("F" + film + '\0'), std::string::npos);
    EXPECT_NE(text.find("F" + old_film + '\0'), std::string::npos);
    EXPECT_NE(text.find("P" + part + '\0'), std::string::npos);
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1) {
        if (text[begin] != 'F' && text[begin] != 'P') {
            EXPECT_NE(text[begin + 1], '/') << text.substr(begin, end - begin);
        }
    }
}

// Two threads of this process and a second instance of the program write at once.
TEST(DownloadRecordTest, WritersOfThreadsAndProcessesLoseNothing) {
    TempDir root;
    const DownloadRecord record(root.path() / DOWNLOAD_RECORD_FILE);
    constexpr int EACH = 30;
    const auto add = [&](const std::string& who) {
        for (int i = 0; i < EACH; ++i)
            if (record.add_part(root.path().string() + "/" + who + std::to_string(i)) != 0)
                return false;
        return true;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(add("process") ? 0 : 1);
    bool first = false;
    std::thread thread([&] { first = add("thread"); });
    const bool second = add("main");
    thread.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(first && second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(record.parts().size(), 3u * EACH);
}

} // namespace
} // namespace corvane::download
