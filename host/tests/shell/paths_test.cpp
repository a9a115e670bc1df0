// The downloads folder the host reports and puts in the file scope.
#include "shell/paths.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// Restores one environment variable when the scope ends.
class ScopedEnv {
public:
    // A null value means the variable is unset for the scope. The old text is copied before the
    // change because setenv may overwrite or invalidate what getenv pointed to.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // An empty m_old means the variable did not exist, which is not the same as existing with
    // empty text, so it is unset again instead of being set to "".
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    // Just the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* m_name;
    std::optional<std::string> m_old;
};

class DownloadsFolder : public ::testing::Test {
protected:
    DownloadsFolder() { fs::create_directories(config); }
    fs::path folder() const { return shell::downloads_folder(home.path()); }
    void user_dirs(const std::string& line) { test::write_file(config / "user-dirs.dirs", line + "\n"); }

    test::TempDir home;
    // Member order counts: config is built from home, and config_env reads config. Destruction
    // runs backwards, so the environment is restored before the temporary home goes away.
    const fs::path config = home.path() / "config";
    ScopedEnv config_env{"XDG_CONFIG_HOME", config.c_str()};
    ScopedEnv download_env{"XDG_DOWNLOAD_DIR", nullptr};
};

TEST_F(DownloadsFolder, FollowsXdgElseHomeDownloads) {
    EXPECT_EQ(folder(), home.path() / "Downloads");
    // Nothing is made for a folder the user never configured.
    EXPECT_FALSE(fs::exists(home.path() / "Downloads"));

    // $HOME stands literally in the file and is expanded to the home passed to downloads_folder;
    // the fixture never changes the process's HOME.
    user_dirs("# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Baixados\"");
    EXPECT_EQ(folder().string(), home.path().string() + "/Baixados");
    user_dirs("XDG_DOWNLOAD_DIR=\"/srv/media\"");
    EXPECT_EQ(folder().string(), "/srv/media");
    // Relative entries are invalid in XDG and ignored.
    user_dirs("XDG_DOWNLOAD_DIR=\"media\"");
    EXPECT_EQ(folder(), home.path() / "Downloads");
    {
        // The file still holds the relative entry here, so this answer can come only from the
        // environment variable. Leaving the block unsets it again.
        ScopedEnv dl("XDG_DOWNLOAD_DIR", "/data/dl");
        EXPECT_EQ(folder().string(), "/data/dl");
    }
    {
        ScopedEnv dl("XDG_DOWNLOAD_DIR", "relative/dl");
        EXPECT_EQ(folder(), home.path() / "Downloads");
    }
}

TEST_F(DownloadsFolder, HomeOrAboveFallsBackToAPrivateDownloadsFolder) {
    fs::create_directories(home.path() / "real");
    // This link's text lies below home but it leads back to home itself, so comparing path strings
    // would miss it.
    fs::create_directory_symlink(home.path(), home.path() / "real" / "home-link");
    const std::vector<std::string> lines = {
        "XDG_DOWNLOAD_DIR=\"$HOME/\"",
        "XDG_DOWNLOAD_DIR=\"$HOME\"",
        "XDG_DOWNLOAD_DIR=\"/\"",
        "XDG_DOWNLOAD_DIR=\"" + home.path().parent_path().string() + "\"",
        "XDG_DOWNLOAD_DIR=\"$HOME/real/home-link\"",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        user_dirs(line);
        EXPECT_EQ(folder(), home.path() / "Downloads");
        struct stat info {};
        ASSERT_EQ(::stat((home.path() / "Downloads").c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    ScopedEnv dl("XDG_DOWNLOAD_DIR", (home.path().string() + "/").c_str());
    EXPECT_EQ(folder(), home.path() / "Downloads");
}

} // namespace
