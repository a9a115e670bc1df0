// The host side of the update installer, end to end: record and package from
// a loopback update server, write, signature check, install through a pkexec stand-in.
#include "service_test_support.hpp"
#include "shell/services/fs.hpp"
#include "shell/services/http.hpp"
#include "shell/services/shell.hpp"
#include "shell/services/updater.hpp"
#include "support/loopback_server.hpp"

#include <fstream>

#include <sodium.h>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::shell;

namespace {

// Runs one update through four services as a chain of commands: the HTTP service fetches a record
// and a package from a local server, the file service writes the package, the updater service
// checks its signature and the shell service starts the installer. TestKey both signs the package
// and supplies the public key the updater is configured with, so the check can pass only if both
// come from one key pair. Each step uses what the step before it produced, and the script that
// takes the place of pkexec leaves its arguments in a file for the last comparison.
struct TestKey {
    std::string id = "TESTKEY1";
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    TestKey() {
        // sodium_init returns 1 when the library is already initialised, so any value from 0 up
        // counts as success.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    std::string sign(std::string_view m) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(m.data()), m.size(), sk);
        return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
    }
    std::string pubkey() const {
        return base64_encode("untrusted comment: minisign public key\n" +
                             base64_encode("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) +
                             "\n");
    }
    // Builds the four-line minisign text and encodes it once more as a whole. The second line
    // holds "Ed", the 8-byte id and the 64-byte signature, 74 bytes before encoding. The last line
    // signs that signature joined to the trusted comment, without its "trusted comment: " label.
    std::string signature_of(std::string_view data) const {
        const std::string sig = sign(data);
        const std::string trusted = "timestamp:1765000000";
        return base64_encode("untrusted comment: s\n" + base64_encode("Ed" + id + sig) +
                             "\ntrusted comment: " + trusted + "\n" + base64_encode(sign(sig + trusted)) + "\n");
    }
};

// The rid from the first command ties the three calls to one request, so their order is fixed. The
// result is still base64 text, not raw bytes. EXPECT is used because ASSERT needs a function that
// returns void.
std::string run_fetch(HttpService& http, const std::string& url) {
    auto rid = test::call(http, "fetch", Json{{"url", url}});
    EXPECT_TRUE(rid.ok) << rid.text;
    auto sent = test::call(http, "fetch_send", Json{{"rid", rid.value}});
    EXPECT_TRUE(sent.ok) << sent.text;
    auto body = test::call(http, "fetch_read_body", Json{{"rid", rid.value}});
    EXPECT_TRUE(body.ok) << body.text;
    return body.value.is_string() ? body.value.get<std::string>() : std::string();
}

} // namespace

TEST(UpdateFlow, DownloadsVerifiesAndInstallsThroughTheServices) {
    TestKey key;
    const std::string package = "!<arch>\ndebian-binary   2.0\n(a stand-in package)";
    test::LoopbackServer server;
    const std::string base = server.base();
    server->Get("/api/updater.php", [&](const httplib::Request&, httplib::Response& res) {
        Json record{{"version", "2.1.0"},
                    {"platforms",
                     {{"linux-x86_64",
                       {{"url", base + "/files/corvane_2.1.0_amd64.deb"}, {"signature", key.signature_of(package)}}}}}};
        res.set_content(record.dump(), "application/json");
    });
    server->Get("/files/corvane_2.1.0_amd64.deb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(package, "application/vnd.debian.binary-package");
    });
    server.start();

    test::TempDir dir;
    const auto paths = test::paths_under(dir.path());
    const Json no_settings;
    const Json updater_settings{{"pubkey", key.pubkey()}};
    HttpService http;
    FsService fs;
    UpdaterService updater;
    const auto pkexec = dir.path() / "pkexec";
    // The script writes its arguments to "installed" beside itself. The unnamed stream closes at
    // the end of the statement, so the script is complete before it is made executable and run.
    std::ofstream(pkexec) << "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/installed\"\n";
    ::chmod(pkexec.c_str(), 0755);
    // Takes a copy of the configured allow list and changes just the command path. Index 1 has to
    // be the entry that "apt-install" selects, so reordering that list breaks this test.
    auto entries = config::scope_store().command_scope({config::SHELL_EXECUTE_SCOPE}).allow;
    entries[1]["cmd"] = pkexec.string();
    ShellService shell(entries);
    fs.initialise(ServiceEnv{paths, no_settings, nullptr});
    updater.initialise(ServiceEnv{paths, updater_settings, nullptr});
    shell.initialise(ServiceEnv{paths, no_settings, nullptr});

    const Json record = Json::parse(*base64_decode(run_fetch(http, base + "/api/updater.php")));
    const Json& entry = record["platforms"]["linux-x86_64"];
    // The body is passed on to write_file without decoding. The signature covers the raw package,
    // so the check below also shows that write_file stored the decoded bytes.
    const std::string bytes = run_fetch(http, entry["url"]);
    const std::string file =
        (paths.download_dir / ("Corvane_Update_" + record["version"].get<std::string>() + ".deb")).string();
    ASSERT_TRUE(test::call(fs, "write_file", Json{{"path", file}, {"data", bytes}}).ok);
    auto verified = test::call(updater, "verify_signature", Json{{"path", file}, {"signature", entry["signature"]}});
    ASSERT_TRUE(verified.ok) << verified.text;
    auto installed = test::call(
        shell, "execute", Json{{"program", "apt-install"}, {"args", {"/usr/bin/apt-get", "install", "-y", file}}});
    ASSERT_TRUE(installed.ok) << installed.text;
    // The exit status is reported apart from the success of the call, so both are checked.
    EXPECT_EQ(installed.value["code"], 0);
    std::ifstream in(dir.path() / "installed");
    std::string line;
    std::getline(in, line);
    // echo joins the arguments with single spaces and getline drops the newline, which makes this
    // an exact check of the argument order.
    EXPECT_EQ(line, "/usr/bin/apt-get install -y " + file);

    // A package that does not match its signature is refused before anything runs.
    ASSERT_TRUE(test::call(fs, "write_text_file", Json{{"path", file}, {"contents", "<html>error page</html>"}}).ok);
    // The path and the signature are the same as before and only the file's content has changed,
    // so the check must read the file again instead of reusing its earlier answer.
    auto refused = test::call(updater, "verify_signature", Json{{"path", file}, {"signature", entry["signature"]}});
    EXPECT_EQ(refused.text, "the signature does not match the file");
}
