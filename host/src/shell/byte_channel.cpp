/*
 * Answers the page's calls for bytes in two forms: answer_byte_call turns a scheme request into a
 * response with status and headers, answer_page_call turns the extension's message into a memory
 * file. Both check the sender and the token first, then build the "plugin:" name, parse the
 * arguments and hand over to the runner they are given. call_for_bytes and call_for_file do the
 * work that fits behind such a runner: run_checked applies the capability check, looks up the
 * service and turns the result into data or an error with a status.
 */
#include "shell/byte_channel.hpp"

#include "core/handle.hpp"
#include "core/json_text.hpp"

#include <type_traits>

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

namespace {

// Parses "plugin:<service>|<command>", runs the capability check and finds the
// service; `call` then asks it. What the two forms share.
template <typename Outcome, typename Call>
Outcome run_checked(const std::string& name, const ByteCallCheck& check, const ServiceLookup& services,
                    const Call& call) {
    // ByteOutcome carries bytes and error text in the same field, while FileOutcome has a separate
    // one for the error; ok stays false in both.
    auto failure = [](std::string text, int status) {
        Outcome outcome;
        if constexpr (std::is_same_v<Outcome, ByteOutcome>)
            outcome.data = std::move(text);
        else
            outcome.error = std::move(text);
        outcome.status = status;
        return outcome;
    };
    // Runs before the lookup and with the full name, so a refused call gets 403 whether or not the
    // service exists. An empty check admits the call.
    if (check) {
        if (auto refusal = check(name))
            return failure(std::move(*refusal), 403);
    }
    constexpr std::string_view PLUGIN = "plugin:";
    // "plugin:http|fetch_read_body" splits into "http" and "fetch_read_body". Without a bar, the
    // whole rest is the service name and the command is empty.
    const std::string rest = name.compare(0, PLUGIN.size(), PLUGIN) == 0 ? name.substr(PLUGIN.size()) : name;
    const auto bar = rest.find('|');
    const std::string service_name = rest.substr(0, bar);
    const std::string command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    HostService* service = services ? services(service_name) : nullptr;
    if (!service)
        return failure("plugin " + service_name + " not found", 404);
    try {
        // An empty answer is reported as an unknown command; a command that fails throws instead,
        // which becomes 400 below.
        auto answer = call(*service, command);
        if (!answer)
            return failure("Command " + command + " not found", 404);
        Outcome outcome;
        outcome.ok = true;
        if constexpr (std::is_same_v<Outcome, ByteOutcome>)
            outcome.data = std::move(*answer);
        else
            outcome.file = std::move(*answer);
        return outcome;
    } catch (const std::exception& e) {
        return failure(e.what(), 400);
    }
}

// "plugin:<service>|<command>" from "<service>/<command>".
std::string call_name(std::string_view path) {
    // Only the first slash splits, so "http/a/b" gives "plugin:http|a/b"; without a slash the
    // command is empty.
    const auto slash = path.find('/');
    return "plugin:" + std::string(path.substr(0, slash)) + "|" +
           std::string(slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1));
}

} // namespace

ByteOutcome call_for_bytes(const std::string& name, const Json& args, const ByteCallCheck& check,
                           const ServiceLookup& services) {
    return run_checked<ByteOutcome>(name, check, services, [&](HostService& service, const std::string& command) {
        return service.call_bytes(command, args);
    });
}

FileOutcome call_for_file(const std::string& name, const Json& args, const ByteCallCheck& check,
                          const ServiceLookup& services) {
    return run_checked<FileOutcome>(name, check, services, [&](HostService& service, const std::string& command) {
        return service.call_file(command, args);
    });
}

bool is_byte_call(std::string_view uri) { return path_of(uri).substr(0, PREFIX.size()) == PREFIX; }

AssetResponse answer_byte_call(const ByteCall& call, std::string_view token, const ByteRunner& run) {
    if (!call.from_own_view || call.method != "GET" || !same_token(call.token, token))
        return text_response(403, CALL_REFUSED);

    // Needs an address that is_byte_call accepts: substr throws std::out_of_range when the path is
    // shorter than the prefix.
    std::string_view rest = path_of(call.uri).substr(PREFIX.size());
    rest = rest.substr(0, rest.find('#'));
    const auto question = rest.find('?');
    const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    // For "/__ipc/http/fetch_read_body?%7B%22rid%22%3A7%7D" the name is
    // "plugin:http|fetch_read_body" and the query decodes to {"rid":7}.
    const std::string name = call_name(rest.substr(0, question));

    Json args = Json::object();
    if (!query.empty()) {
        // The query is a view into the address with no terminator of its own, so the unescape call
        // gets an explicit end pointer.
        GCharPtr decoded(g_uri_unescape_segment(query.data(), query.data() + query.size(), nullptr));
        args = decoded ? parse_json_text(decoded.get()) : Json();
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

FileOutcome answer_page_call(const PageCall& call, std::string_view token, const FileRunner& run) {
    FileOutcome refused;
    refused.status = 403;
    refused.error = CALL_REFUSED;
    if (!call.from_own_page || !same_token(call.token, token))
        return refused;
    // Unlike the query of the scheme form, this text is parsed as it comes, without
    // percent-decoding; empty text stands for no arguments.
    Json args = call.args.empty() ? Json::object() : parse_json_text(call.args);
    if (args.is_discarded()) {
        FileOutcome failed;
        failed.status = 400;
        failed.error = "invalid arguments: the query is not a JSON record";
        return failed;
    }
    return run(call_name(call.path), args);
}

} // namespace corvane::shell
