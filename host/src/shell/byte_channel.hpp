// Calls whose answer is raw bytes, so a large answer (an HTTP response body)
// reaches the page as bytes instead of as base64 inside a JSON reply: the
// page's bridge fetches app://localhost/__ipc/<service>/<command>?<JSON args>
// with the run's token in a header. No GTK here.
#pragma once

#include "shell/asset_server.hpp"
#include "shell/byte_call_names.hpp"
#include "shell/host_service.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell {

// The request header that carries the run's token.
inline constexpr const char* TOKEN_HEADER = "X-Corvane-Token";
inline constexpr const char* CALL_REFUSED = "call refused: it does not come from the application page";

struct ByteOutcome {
    bool ok = false;
    // The bytes, or the error text.
    std::string data;
    // For the scheme's answer: 403 refused, 404 unknown, 400 failed.
    int status = 200;
};

// The refusal text for a "plugin:" key, or nothing to admit it.
using ByteCallCheck = std::function<std::optional<std::string>(std::string_view key)>;
using ServiceLookup = std::function<HostService*(std::string_view name)>;

// Runs a "plugin:<service>|<command>" call for bytes on the main thread,
// behind the same capability check as its JSON form.
ByteOutcome call_for_bytes(const std::string& name, const Json& args, const ByteCallCheck& check,
                           const ServiceLookup& services);

struct FileOutcome {
    bool ok = false;
    BodyFile file;
    std::string error;
    int status = 200;
};

// The same call answered with the memory file holding the bytes.
FileOutcome call_for_file(const std::string& name, const Json& args, const ByteCallCheck& check,
                          const ServiceLookup& services);

struct ByteCall {
    std::string_view uri;
    std::string_view method;
    // The token header's value; nullptr when the request has none.
    const char* token = nullptr;
    // Sent by the application's own web view.
    bool from_own_view = false;
};

// Whether an app:// address names a byte call rather than an asset.
bool is_byte_call(std::string_view uri);

using ByteRunner = std::function<ByteOutcome(const std::string& name, const Json& args)>;

// 200 with the bytes; 403 with the refusal text when the token or the
// capability check refuses; 404 for an unknown service or command; 400 with
// the command's error text when it fails.
AssetResponse answer_byte_call(const ByteCall& call, std::string_view token, const ByteRunner& run);

// The faster form of a byte call: the page's web process asks through its
// extension (a user message to the view) and maps the memory file it gets
// back. The same rules as above, with the same texts.
struct PageCall {
    // The token the page gave; nullptr when it gave none.
    const char* token = nullptr;
    // "<service>/<command>", as in the app:// address.
    std::string_view path;
    // The JSON text of the arguments.
    std::string_view args;
    // Sent by the application's own web view showing the application page.
    bool from_own_page = false;
};

using FileRunner = std::function<FileOutcome(const std::string& name, const Json& args)>;

FileOutcome answer_page_call(const PageCall& call, std::string_view token, const FileRunner& run);

} // namespace corvane::shell
