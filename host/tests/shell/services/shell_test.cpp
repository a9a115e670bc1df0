// Program execution: the scope's entries run stand-in programs, never a shell.
#include "service_test_support.hpp"
#include "shell/services/shell.hpp"

#include <fstream>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::shell;

namespace {

// The stream is a temporary that closes at the end of its statement, so the script is complete and
// no longer open for writing before it is made executable and run.
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

// Runs the service on the program's own scope entries with the commands swapped for scripts, so
// the rules for arguments are the configured ones while no real package tool or player starts.
class ShellServiceTest : public testing::Test {
protected:
    void SetUp() override {
        paths = test::paths_under(dir.path());
        // Stand-ins for pkexec (no polkit agent here) and mpv: they print
        // what they were given, one argument a line.
        const auto pkexec =
            write_script(dir.path() / "pkexec", "for a in \"$@\"; do echo \"$a\"; done\necho denied >&2\nexit 126\n");
        const auto mpv = write_script(dir.path() / "mpv", "echo \"args:$#\"\nkill -TERM $$\n");
        // Only `cmd` is replaced, and by position: entry 0 must be the mpv entry and entry 1 the
        // package installer. A change of order in the configured scope has to be followed here.
        auto entries = config::scope_store().command_scope({config::SHELL_EXECUTE_SCOPE}).allow;
        entries[0]["cmd"] = mpv.string();
        entries[1]["cmd"] = pkexec.string();
        service.emplace(entries);
        service->initialise(ServiceEnv{paths, settings, nullptr});
        deb = paths.download_dir / "Corvane_Update_2.1.0.deb";
        std::ofstream(deb) << "package";
    }

    // Sends the one argument list the tests use for an installation; just the package path differs
    // from call to call.
    test::Outcome install(const std::string& path) {
        return test::call(*service, "execute",
                          Json{{"program", "apt-install"}, {"args", {"/usr/bin/apt-get", "install", "-y", path}}});
    }

    test::TempDir dir;
    AppPaths paths;
    Json settings;
    std::optional<ShellService> service;
    std::filesystem::path deb;
};

constexpr const char* REFUSED = "program not allowed on the configured shell scope: ";

} // namespace

TEST_F(ShellServiceTest, InstallsAPackageFromTheDownloadsFolder) {
    auto out = install(deb.string());
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.value.dump(), Json({{"code", 126},
                                      {"signal", nullptr},
                                      {"stdout", "/usr/bin/apt-get\ninstall\n-y\n" + deb.string() + "\n"},
                                      {"stderr", "denied\n"}})
                                    .dump());
}

// The package itself is valid in the two dotted paths, and the link and the folder do sit in the
// downloads folder. So the refusal must come from the path's form, from what a link leads to, or
// from the file's kind, not from a name or prefix alone.
TEST_F(ShellServiceTest, RefusesPackagePathsOutsideTheDownloadsFolder) {
    const auto outside = dir.path() / "x.deb";
    std::ofstream(outside) << "package";
    const auto link = paths.download_dir / "link.deb";
    std::filesystem::create_symlink(outside, link);
    const auto folder = paths.download_dir / "folder.deb";
    std::filesystem::create_directory(folder);
    const std::string cases[] = {
        outside.string(),
        link.string(),
        folder.string(),
        (paths.download_dir / "missing.deb").string(),
        paths.download_dir.string() + "/../Downloads/Corvane_Update_2.1.0.deb",
        paths.download_dir.string() + "/./Corvane_Update_2.1.0.deb",
        "Corvane_Update_2.1.0.deb",
    };
    for (const auto& path : cases) {
        auto out = install(path);
        EXPECT_FALSE(out.ok) << path;
        EXPECT_EQ(out.text, std::string(REFUSED) + "apt-install") << path;
    }
}

TEST_F(ShellServiceTest, RunsMpvWithoutArgumentsAndReportsItsSignal) {
    auto out = test::call(*service, "execute", Json{{"program", "mpv"}, {"args", {"--input-ipc-server=/tmp/x", "u"}}});
    ASSERT_TRUE(out.ok) << out.text;
    // The call passed two arguments, yet the script counted none.
    EXPECT_EQ(out.value["stdout"], "args:0\n");
    // The script ends itself with SIGTERM, number 15, so there is a signal and no exit code.
    EXPECT_EQ(out.value["code"], nullptr);
    EXPECT_EQ(out.value["signal"], 15);

    // Three refusals: arguments that are a text instead of a list, a program with no entry in the
    // scope, and an option asking for a sidecar.
    for (const Json& args : {Json{{"program", "mpv"}, {"args", "one"}}, Json{{"program", "sh"}, {"args", {"-c", "id"}}},
                             Json{{"program", "mpv"}, {"options", {{"sidecar", true}}}}}) {
        auto refused = test::call(*service, "execute", args);
        EXPECT_EQ(refused.text, REFUSED + args["program"].get<std::string>()) << args.dump();
    }
}

TEST(RunProgram, PassesArgumentsVerbatimWithoutAShell) {
    // printf repeats its format for each remaining argument, so the bars show where one argument
    // ends: `$HOME` stays unexpanded, "a b" stays one argument and the semicolon starts no
    // command.
    auto out = run_program("printf", {"%s|", "$HOME", "a b", "; echo no"});
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.stdout_text, "$HOME|a b|; echo no|");
    EXPECT_THROW(run_program("/nonexistent/program", {}), std::runtime_error);
}

// The probe's first run sets a variable and asks for the restart; the run that finds the variable
// writes its arguments to the marker. The first run's own returns are 2, 3 and 4, so a code of 0
// shows that the second run took its place.
TEST(ProcessRestart, StartsTheSameProgramAgainWithItsArguments) {
    test::TempDir dir;
    const auto marker = dir.path() / "restarted";
    auto out = run_program(RESTART_PROBE, {marker.string(), "--automation"});
    EXPECT_EQ(out.code, 0) << out.stderr_text;
    std::ifstream in(marker);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, marker.string() + "\n--automation\n");
}
