// The update signature check: minisign files made here with a test key pair.
#include "config/app_config.hpp"
#include "service_test_support.hpp"
#include "shell/services/fs.hpp"
#include "shell/services/updater.hpp"

#include <fstream>

#include <sodium.h>

using namespace corvane;
using namespace corvane::shell;

namespace {

// Checks minisign verification at three levels: the plain verify_minisign function, the updater
// service that reads a file and uses its configured key, and the public key in the application's
// own configuration. KeyPair makes keys and signature files in memory, with the key id and the
// hashing form left to the caller so that a single property can be wrong at a time. verify_text
// turns the outcome into a string, which lets the tests tell one reason for refusal from another.
struct KeyPair {
    // Sized up front because randombytes_buf overwrites existing storage and does not grow the
    // string. The public key and signature layouts both need exactly 8 bytes here.
    std::string id = std::string(8, '\0');
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];

    KeyPair() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id.data(), id.size());
    }

    // The configured form: base64 of a whole minisign public-key file.
    std::string pubkey() const {
        // The blob is 2 + 8 + 32 = 42 bytes, which becomes 56 base64 characters without padding.
        std::string blob = "Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
        return base64_encode("untrusted comment: minisign public key\n" + base64_encode(blob) + "\n");
    }

    std::string sign_raw(std::string_view message) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
        return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
    }

    // The updater record's form: base64 of a whole minisign signature file.
    std::string signature(std::string_view data, bool prehashed, const std::string& key_id) const {
        std::string message(data);
        // In the prehashed form the signature covers a 64-byte BLAKE2b digest instead of the data.
        // The tag written below must agree with this choice: "ED" for the digest, "Ed" for the
        // data itself.
        if (prehashed) {
            unsigned char digest[crypto_generichash_BYTES_MAX];
            crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
            message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
        }
        const std::string sig = sign_raw(message);
        const std::string trusted = "timestamp:1765000000\tfile:Corvane_Update_2.1.0.deb";
        // The second signature binds the trusted comment to the first signature, so neither can be
        // exchanged alone.
        const std::string global = sign_raw(sig + trusted);
        // key_id is written as given, not taken from this pair, so a caller can make a file that
        // claims one key and is signed by another.
        return base64_encode("untrusted comment: signature from minisign secret key\n" +
                             base64_encode((prehashed ? "ED" : "Ed") + key_id + sig) + "\ntrusted comment: " + trusted +
                             "\n" + base64_encode(global) + "\n");
    }
};

const std::string PACKAGE = "!<arch>\ndebian-binary   a stand-in package body";

// verify_minisign reports failure by throwing, so a normal return means acceptance and gives "ok".
// An exception not derived from std::exception would escape and fail the test.
std::string verify_text(std::string_view data, const std::string& sig, const std::string& key) {
    try {
        verify_minisign(data, sig, key);
        return "ok";
    } catch (const std::exception& e) {
        return e.what();
    }
}

} // namespace

TEST(UpdateSignature, AcceptsGoodSignaturesInBothForms) {
    KeyPair keys;
    EXPECT_EQ(verify_text(PACKAGE, keys.signature(PACKAGE, true, keys.id), keys.pubkey()), "ok");
    EXPECT_EQ(verify_text(PACKAGE, keys.signature(PACKAGE, false, keys.id), keys.pubkey()), "ok");
}

TEST(UpdateSignature, RefusesTamperingAndForeignKeys) {
    KeyPair keys, other;
    const auto good = keys.signature(PACKAGE, true, keys.id);
    std::string tampered = PACKAGE;
    // Flips the lowest bit of the last byte, turning "y" into "x". The length stays the same, so
    // only the content can give the change away.
    tampered.back() ^= 1;
    EXPECT_EQ(verify_text(tampered, good, keys.pubkey()), "the signature does not match the file");
    EXPECT_EQ(verify_text("", good, keys.pubkey()), "the signature does not match the file");

    // Signed by another key, whatever key id the file claims.
    EXPECT_EQ(verify_text(PACKAGE, other.signature(PACKAGE, true, keys.id), keys.pubkey()),
              "the signature does not match the file");
    // Here the signing key is right and only the claimed id is foreign, the reverse of the case
    // above. The ids are random on each run, so just the fixed start of the message is compared.
    const auto wrong_id = verify_text(PACKAGE, keys.signature(PACKAGE, true, other.id), keys.pubkey());
    EXPECT_EQ(wrong_id.rfind("the signature was made with another key (key id ", 0), 0u) << wrong_id;

    // A trusted comment changed after signing.
    auto file = *base64_decode(good);
    // Both strings are 14 characters long and the first signature is left alone. The file still
    // decodes and the package still matches, so the failure has to come from the second signature.
    file.replace(file.find("timestamp:1765"), 14, "timestamp:1999");
    EXPECT_EQ(verify_text(PACKAGE, base64_encode(file), keys.pubkey()),
              "the signature's trusted comment does not match it");

    // The inputs fail at different depths: no text, text that is not base64, and valid base64
    // whose content lacks the remaining lines.
    for (const std::string& junk : {std::string(""), std::string("not base64"), base64_encode("one line only\n")})
        EXPECT_EQ(verify_text(PACKAGE, junk, keys.pubkey()), "the signature could not be decoded") << junk;
    // The outer text decodes, but "AAAA" gives 3 bytes where a key blob needs 42.
    EXPECT_EQ(verify_text(PACKAGE, good, base64_encode("untrusted comment: x\nAAAA\n")),
              "the update public key is not a minisign public key");
}

TEST(UpdateSignature, TheServiceChecksAFileWithTheConfiguredKey) {
    KeyPair keys;
    test::TempDir dir;
    const auto paths = test::paths_under(dir.path());
    const auto file = paths.download_dir / "Corvane_Update_2.1.0.deb";
    // The unnamed stream is closed at the end of this statement, so the service reads a complete
    // file.
    std::ofstream(file, std::ios::binary) << PACKAGE;

    UpdaterService service;
    const Json settings{{"pubkey", keys.pubkey()}};
    service.initialise(ServiceEnv{paths, settings, nullptr});
    auto good = test::call(service, "verify_signature",
                           Json{{"path", file.string()}, {"signature", keys.signature(PACKAGE, true, keys.id)}});
    ASSERT_TRUE(good.ok) << good.text;
    EXPECT_EQ(good.value, true);
    // This signature is well formed and made with the configured key, but over other data, so the
    // refusal concerns the file's content.
    auto bad = test::call(service, "verify_signature",
                          Json{{"path", file.string()}, {"signature", keys.signature("other", true, keys.id)}});
    EXPECT_EQ(bad.text, "the signature does not match the file");
    // The signature "x" is unusable as well, yet the message is about the file: a missing file is
    // reported ahead of a bad signature.
    auto missing =
        test::call(service, "verify_signature", Json{{"path", (dir.path() / "none.deb").string()}, {"signature", "x"}});
    EXPECT_EQ(missing.text.rfind("failed to open file at path: ", 0), 0u) << missing.text;
}

TEST(UpdateSignature, TheBuiltInKeyIsAMinisignPublicKeyFile) {
    const auto app_config = config::build_application_config();
    const Json& settings = app_config.service_settings("updater");
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings["endpoints"][0].get<std::string>().rfind("https://", 0), 0u);
    EXPECT_NE(settings["endpoints"][0].get<std::string>().find("/api/updater.php"), std::string::npos);
    const std::string key = settings["pubkey"];
    // 152 base64 characters stand for 112 to 114 bytes, which leaves room for a heading line and
    // the 56-character key line. A changed length here means the configured key was cut or
    // altered.
    EXPECT_EQ(key.size(), 152u);
    auto file = base64_decode(key);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->rfind("untrusted comment: minisign public key ", 0), 0u);
    // A well-formed key refuses a junk signature for the file, not the key.
    EXPECT_EQ(verify_text(PACKAGE, "", key), "the signature could not be decoded");
}
