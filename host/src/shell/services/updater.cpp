/*
 * Checks a file on disk against a minisign signature and the public key taken from the settings.
 * initialise stores the key text; the verify_signature worker reads the whole file into memory and
 * passes it on with the signature and the key to verify_minisign, which returns normally or throws
 * the text of the rejection. There both base64 envelopes are opened into lines, the blobs are cut
 * at fixed offsets, and two signatures are checked: one over the file and one over the trusted
 * comment.
 */
#include "shell/services/updater.hpp"

#include "shell/services/fs.hpp"
#include "shell/services/service_args.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <sodium.h>

namespace corvane::shell {

namespace {

constexpr std::size_t KEY_ID_BYTES = 8;

// A final line feed adds no empty line, while blank lines in between are kept, so callers can
// address lines by position: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

std::string hex_key_id(std::string_view id) {
    // minisign prints the little-endian number.
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    // Runs from the last byte to the first, so the two bytes 34 12 would print as "1234".
    for (std::size_t i = id.size(); i-- > 0;) {
        const auto b = static_cast<unsigned char>(id[i]);
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

// libsodium gets bare pointers for the signature and the key and reads fixed lengths from them.
// Callers must have checked both sizes first.
bool verify(std::string_view signature, std::string_view message, std::string_view key) {
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

} // namespace

void verify_minisign(std::string_view data, std::string_view signature_base64, std::string_view pubkey_base64) {
    // A repeated call returns 1, which is fine; a negative result alone means failure.
    if (sodium_init() < 0)
        throw std::runtime_error("the signature check is not available");

    auto key_file = base64_decode(pubkey_base64);
    auto key_lines = key_file ? lines_of(*key_file) : std::vector<std::string>{};
    // The first line is a free comment and is skipped; the key blob is on the second.
    auto key_blob = key_lines.size() >= 2 ? base64_decode(key_lines[1]) : std::nullopt;
    // The exact size, 2 + 8 + 32 = 42 bytes, keeps the cuts below and the fixed-length read in
    // verify within range.
    if (!key_blob || key_blob->size() != 2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES ||
        key_blob->substr(0, 2) != "Ed")
        throw std::runtime_error("the update public key is not a minisign public key");
    const std::string key_id = key_blob->substr(2, KEY_ID_BYTES);
    const std::string key = key_blob->substr(2 + KEY_ID_BYTES);

    auto sig_file = base64_decode(signature_base64);
    auto sig_lines = sig_file ? lines_of(*sig_file) : std::vector<std::string>{};
    const std::string TRUSTED = "trusted comment: ";
    // The four lines are a free comment, the signature blob, the trusted comment and the global
    // signature.
    if (sig_lines.size() < 4 || sig_lines[2].rfind(TRUSTED, 0) != 0)
        throw std::runtime_error("the signature could not be decoded");
    auto sig_blob = base64_decode(sig_lines[1]);
    auto global_sig = base64_decode(sig_lines[3]);
    if (!sig_blob || sig_blob->size() != 2 + KEY_ID_BYTES + crypto_sign_BYTES || !global_sig ||
        global_sig->size() != crypto_sign_BYTES)
        throw std::runtime_error("the signature could not be decoded");
    const std::string algorithm = sig_blob->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED")
        throw std::runtime_error("the signature could not be decoded: unknown algorithm");
    const std::string sig_key_id = sig_blob->substr(2, KEY_ID_BYTES);
    // Compared before the signature itself, so that a signature by another key is reported with
    // both ids and not as a damaged file.
    if (sig_key_id != key_id)
        throw std::runtime_error("the signature was made with another key (key id " + hex_key_id(sig_key_id) +
                                 ", expected " + hex_key_id(key_id) + ")");
    const std::string signature = sig_blob->substr(2 + KEY_ID_BYTES);

    bool ok = false;
    if (algorithm == "ED") {
        // Pre-hashed form: the signature covers the BLAKE2b-512 of the file.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        ok = verify(signature, std::string_view(reinterpret_cast<const char*>(digest), sizeof digest), key);
    } else {
        ok = verify(signature, data, key);
    }
    if (!ok)
        throw std::runtime_error("the signature does not match the file");
    // The trusted comment is signed together with the signature.
    const std::string trusted = signature + sig_lines[2].substr(TRUSTED.size());
    // The global signature covers the raw 64 signature bytes followed by the comment text without
    // its "trusted comment: " prefix. A comment taken from another signature therefore fails here.
    if (!verify(*global_sig, trusted, key))
        throw std::runtime_error("the signature's trusted comment does not match it");
}

UpdaterService::UpdaterService() : TableService("updater") {
    add_worker("verify_signature", [this](const Json& args, CallContext&) -> Json {
        const auto path = string_arg(args, "path", "verify_signature");
        const auto signature = string_arg(args, "signature", "verify_signature");
        if (m_pubkey.empty())
            throw std::runtime_error("the update public key is not configured");
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("failed to open file at path: " + path + " with error: " + std::strerror(errno));
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            throw std::runtime_error("failed to read file at path: " + path);
        verify_minisign(data, signature, m_pubkey);
        return true;
    });
}

void UpdaterService::initialise(const ServiceEnv& env) {
    // A missing or non-text key leaves m_pubkey empty; the worker then rejects each call, and the
    // start itself does not fail.
    if (env.settings.is_object() && env.settings.contains("pubkey") && env.settings["pubkey"].is_string())
        m_pubkey = env.settings["pubkey"].get<std::string>();
}

} // namespace corvane::shell
