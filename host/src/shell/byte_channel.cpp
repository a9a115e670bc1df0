#include "shell/byte_channel.hpp"

#include "core/handle.hpp"

#include <glib.h>

namespace corvane::shell {

namespace {

constexpr std::string_view PREFIX = "/__ipc/";

// The path and query of an app:// address ("" when it has none).
std::string_view path_of(std::string_view uri) {
    const auto scheme = uri.find("://");
    if (scheme == std::string_view::npos)
        return {};
    const auto path = uri.find('/', scheme + 3);
    return path == std::string_view::npos ? std::string_view() : uri.substr(path);
}

// Compares every byte, so the time taken says nothing about the token.
bool same_token(const char* given, std::string_view token) {
    if (!given)
        return false;
    const std::string_view text(given);
    if (text.size() != token.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        diff |= static_cast<unsigned char>(text[i] ^ token[i]);
    return diff == 0;
}

AssetResponse text_response(int status, std::string text) {
    AssetResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
    response.body = std::move(text);
    return response;
}

} // namespace

ByteOutcome call_for_bytes(const std::string& name, const Json& args, const ByteCallCheck& check,
                           const ServiceLookup& services) {
    if (check) {
        if (auto refusal = check(name))
            return {false, std::move(*refusal), 403};
    }
    constexpr std::string_view PLUGIN = "plugin:";
    const std::string rest = name.compare(0, PLUGIN.size(), PLUGIN) == 0 ? name.substr(PLUGIN.size()) : name;
    const auto bar = rest.find('|');
    const std::string service_name = rest.substr(0, bar);
    const std::string command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    HostService* service = services ? services(service_name) : nullptr;
    if (!service)
        return {false, "plugin " + service_name + " not found", 404};
    try {
        auto bytes = service->call_bytes(command, args);
        if (!bytes)
            return {false, "Command " + command + " not found", 404};
        return {true, std::move(*bytes), 200};
    } catch (const std::exception& e) {
        return {false, e.what(), 400};
    }
}

bool is_byte_call(std::string_view uri) { return path_of(uri).substr(0, PREFIX.size()) == PREFIX; }

AssetResponse answer_byte_call(const ByteCall& call, std::string_view token, const ByteRunner& run) {
    if (!call.from_own_view || call.method != "GET" || !same_token(call.token, token))
        return text_response(403, CALL_REFUSED);

    std::string_view rest = path_of(call.uri).substr(PREFIX.size());
    rest = rest.substr(0, rest.find('#'));
    const auto question = rest.find('?');
    const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    rest = rest.substr(0, question);
    const auto slash = rest.find('/');
    const std::string name = "plugin:" + std::string(rest.substr(0, slash)) + "|" +
                             std::string(slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1));

    Json args = Json::object();
    if (!query.empty()) {
        GCharPtr decoded(g_uri_unescape_segment(query.data(), query.data() + query.size(), nullptr));
        args = decoded ? Json::parse(decoded.get(), nullptr, false) : Json();
        if (args.is_discarded())
            return text_response(400, "invalid arguments: the query is not a JSON record");
    }
    auto outcome = run(name, args);
    if (!outcome.ok)
        return text_response(outcome.status, std::move(outcome.data));
    AssetResponse response;
    response.headers = {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}};
    response.body = std::move(outcome.data);
    return response;
}

} // namespace corvane::shell
