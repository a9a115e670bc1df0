/*
 * Carries out the page's HTTP requests with libcurl and keeps their bodies until they are
 * collected. fetch() checks a request and files it under a new rid, send() runs it and answers
 * with status and headers, and a read then takes the body out of the table, so a rid serves one
 * read. The table, the rid counter and the live page number share m_mutex, while transfers run
 * outside it on a shared_ptr of their own. Cancelling, or the end of a page, flags the request and
 * drops its entry. Bodies are counted against the page's holdings, and hold_all() files ready-made
 * bodies under rids of the same kind.
 */
#include "shell/services/http.hpp"

#include "core/curl_client.hpp"
#include "core/http_reasons.hpp"
#include "core/json_text.hpp"
#include "core/utf8.hpp"
#include "shell/services/fs.hpp"
#include "shell/services/service_args.hpp"
#include "shell/services/sql.hpp"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <stdexcept>

namespace corvane::shell {

namespace {

constexpr const char* CANCELLED = "Request cancelled";

// The unsigned char parameter keeps bytes above 127 from reaching tolower as negative numbers,
// which it does not accept.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Decodes %XX and leaves a malformed or cut-off escape as it stands: "a%20b%2" becomes "a b%2". A
// plus sign is not turned into a space.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The scheme of an absolute address, lower-cased; empty when it has none.
std::string scheme_of(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return {};
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return lower(std::string(url.substr(0, colon)));
}

// Other 3xx codes, such as 304, go to the page as ordinary answers.
bool redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// One request from fetch() to the read of its body. The table and a running send() share
// ownership, so erasing the entry does not pull the request from under a transfer.
struct HttpService::Request {
    std::string method;
    std::string url;
    HeaderList headers;
    std::optional<std::string> body;
    // The body's part of what the page holds, until it has been sent.
    PageHoldings::Share body_held;
    // Atomic because cancel() or on_page_ended() may set it while perform() is polling it on a
    // worker.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> started{false};
    // The page that made it; its requests go with it.
    std::uint64_t page = 0;

    // Tells that the response fields below are filled. A data: address and a held body have it set
    // before they enter the table; otherwise perform() sets it.
    bool answered = false;
    long status = 0;
    std::string status_text;
    std::string final_url;
    HeaderList response_headers;
    BodyFile response_body;
    // The body's part of what the page holds.
    PageHoldings::Share held;
};

namespace {

// What one transfer collects. A failed allocation stops the transfer and comes
// back as the callbacks' error.
class Transfer : public curl::Callbacks {
public:
    std::string status_text;
    HeaderList headers;
    BodyFile body;
    // Set by perform() before the transfer starts; left at zero, it would refuse the first body
    // byte.
    std::uint64_t max_body = 0;
    bool too_large = false;
    PageHoldings::Share held;
    bool over_holdings = false;
    // Counts signs of life, not bytes. perform() compares it with the value it last saw to decide
    // whether the idle time starts again.
    std::uint64_t activity = 0;

private:
    // Gets one header line per call. The names are stored in lower case, so later comparisons need
    // no folding, and repeated headers stay separate entries in their order of arrival.
    std::size_t on_header(std::string_view data) override {
        ++activity;
        std::string_view raw = data;
        while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r'))
            raw.remove_suffix(1);
        // Header bytes that are not UTF-8 are Latin-1, as browsers read them.
        const std::string text = utf8::is_valid(raw) ? std::string(raw) : utf8::from_latin1(raw);
        const std::string_view line = text;
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after 100 Continue or a proxy's answer).
            headers.clear();
            // The reason is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not
            // Found". A status line without a second space, as HTTP/2 may have, gives an empty
            // text, which perform() fills in from the code.
            auto first = line.find(' ');
            auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
            status_text = second == std::string_view::npos ? "" : std::string(line.substr(second + 1));
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            auto start = value.find_first_not_of(" \t");
            value = start == std::string_view::npos ? std::string_view() : value.substr(start);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            std::string name = lower(std::string(line.substr(0, colon)));
            headers.emplace_back(std::move(name), std::string(value));
        }
        // curl takes a count other than the size it offered as an error, so a line that was
        // neither a status nor a header is accepted as well.
        return data.size();
    }

    // Returning 0 makes curl stop with a general write error; the two flags keep the real reason
    // for perform(). The stored size stays at or below max_body, so the subtraction cannot wrap:
    // with a limit of 100 and 90 stored, 10 more bytes pass and 11 do not.
    std::size_t on_body(const char* data, std::size_t size) override {
        ++activity;
        // Bodies arrive decoded, so a small compressed answer cannot grow
        // past the limit either.
        if (size > max_body - body.size()) {
            too_large = true;
            return 0;
        }
        // Counted before it is stored, so a piece that exceeds the page's holdings takes up no
        // space in the body.
        if (!held.add(size)) {
            over_holdings = true;
            return 0;
        }
        body.append(data, size);
        return size;
    }

    int on_progress(curl_off_t down, curl_off_t up) override {
        // curl also calls this while nothing moves, so only a changed total counts as activity.
        // During an upload this is what keeps the idle limit from running out, since no header or
        // body data may be arriving yet.
        if (down != m_last_down || up != m_last_up) {
            m_last_down = down;
            m_last_up = up;
            ++activity;
        }
        return 0;
    }

    curl_off_t m_last_down = 0;
    curl_off_t m_last_up = 0;
};

class TransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

HttpService::HttpService(HttpTimeouts timeouts, HttpLimits limits, std::shared_ptr<PageHoldings> holdings)
    : TableService("http"), m_timeouts(timeouts), m_limits(limits), m_holdings(std::move(holdings)),
      m_scope(config::scope_store().command_scope({config::HTTP_FETCH_SCOPE}),
              config::scope_store().global_scope("http")) {
    // fetch only checks and files the request. The transfer, and the reading and encoding of the
    // body, are left to the worker commands.
    add_quick("fetch", [this](const Json& args, CallContext& ctx) { return fetch(args, ctx.page); });
    add_worker_text("fetch_send", [this](const Json& args, CallContext&) { return send(args); });
    add_worker_text("fetch_read_body", [this](const Json& args, CallContext&) { return read_body(args); });
    add_quick("fetch_cancel", [this](const Json& args, CallContext&) { return cancel(args); });
}

HttpService::~HttpService() {
    std::lock_guard lock(m_mutex);
    for (auto& [rid, request] : m_requests)
        request->cancelled = true;
}

// Validates everything before the request enters the table, so a call that throws leaves no rid
// behind, and what it had counted goes back when the request is destroyed.
Json HttpService::fetch(const Json& args, std::uint64_t page) {
    auto request = std::make_shared<Request>();
    request->page = page;
    std::string method = "GET";
    if (auto given = optional_string_arg(args, "method", "fetch"))
        method = *given;
    if (!curl::is_token(method))
        throw std::runtime_error("invalid HTTP method: " + method);
    // The common methods match in any case, so "post" is sent as "POST". Another token, such as
    // "purge", keeps its spelling.
    for (const char* standard : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
        if (lower(method) == lower(standard))
            method = standard;
    request->method = method;

    const std::string url = string_arg(args, "url", "fetch");
    if (args.contains("headers") && !args["headers"].is_null()) {
        const Json& headers = args["headers"];
        // Shared by both accepted shapes: an object, and a list of pairs, which can also repeat a
        // name.
        auto add = [&](const std::string& name, const Json& value) {
            if (!curl::is_token(name))
                throw std::runtime_error("invalid header name: " + name);
            if (!value.is_string())
                throw invalid_args("headers", "fetch", "header values must be strings");
            const auto text = value.get<std::string>();
            // A line break would let a value start another header or request.
            if (!curl::is_header_value(text))
                throw std::runtime_error("invalid header value of `" + name + "`: line breaks are not allowed");
            request->headers.emplace_back(name, text);
        };
        if (headers.is_object()) {
            for (auto it = headers.begin(); it != headers.end(); ++it)
                add(it.key(), it.value());
        } else if (headers.is_array()) {
            for (const auto& pair : headers) {
                if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string())
                    throw invalid_args("headers", "fetch", "expected a list of [name, value] pairs");
                add(pair[0].get<std::string>(), pair[1]);
            }
        } else {
            throw invalid_args("headers", "fetch", "expected a list of [name, value] pairs");
        }
    }
    request->body = optional_string_arg(args, "body", "fetch");
    request->body_held = PageHoldings::share(m_holdings);
    if (request->body && !request->body_held.add(request->body->size()))
        throw std::runtime_error(over_holdings_limit(m_holdings->limit()));

    const std::string scheme = scheme_of(url);
    // A data: address is answered right here, without a transfer: the request is filed as already
    // answered and send() merely reports it.
    if (scheme == "data") {
        const std::string rest = url.substr(5);
        const auto comma = rest.find(',');
        if (comma == std::string::npos)
            throw std::runtime_error("invalid data url: " + url);
        std::string meta = rest.substr(0, comma);
        std::string content = percent_decode(rest.substr(comma + 1));
        const std::string marker = ";base64";
        // "text/plain;base64" loses its marker and leaves "text/plain" as the content type.
        if (meta.size() >= marker.size() && lower(meta.substr(meta.size() - marker.size())) == marker) {
            meta.resize(meta.size() - marker.size());
            // base64_decode() skips spaces and line breaks but not tabs or other white space, so
            // all of it is taken out first.
            content.erase(
                std::remove_if(content.begin(), content.end(), [](unsigned char c) { return std::isspace(c); }),
                content.end());
            auto decoded = base64_decode(content);
            if (!decoded)
                throw std::runtime_error("invalid data url: " + url);
            content = *decoded;
        }
        request->answered = true;
        request->status = 200;
        request->status_text = "OK";
        request->final_url = url;
        // With nothing before the comma, as in "data:,hi", the default type applies.
        request->response_headers = {{"content-type", meta.empty() ? "text/plain;charset=US-ASCII" : meta}};
        request->held = PageHoldings::share(m_holdings);
        if (!request->held.add(content.size()))
            throw std::runtime_error(over_holdings_limit(m_holdings->limit()));
        request->response_body = BodyFile(content);
    } else if (scheme == "http" || scheme == "https") {
        auto parts = url::parse_url(url);
        if (!parts)
            throw std::runtime_error("invalid url: " + url);
        if (!m_scope.admits(*parts))
            throw std::runtime_error("url not allowed on the configured scope: " + url::serialise_url(*parts));
        // Stored as written back from the parsed parts, so the address that is sent is the one the
        // scope was asked about.
        request->url = url::serialise_url(*parts);
    } else if (scheme.empty()) {
        throw std::runtime_error("invalid url: " + url);
    } else {
        throw std::runtime_error("scheme " + scheme + " not supported");
    }

    // The page test and the insertion share one lock, so on_page_ended() cannot run between them
    // and miss this request. After page 4 has ended m_live_page is 5: a late fetch from page 4 is
    // refused and one from page 5 goes in.
    std::lock_guard lock(m_mutex);
    if (page < m_live_page)
        throw ServiceError(PAGE_GONE);
    const auto rid = m_next_rid++;
    m_requests[rid] = std::move(request);
    return rid;
}

// Hands out a shared owner, which keeps the request alive for the caller even if its entry is
// erased meanwhile.
std::shared_ptr<HttpService::Request> HttpService::find(std::uint64_t rid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_requests.find(rid);
    if (it == m_requests.end())
        throw std::runtime_error("resource id " + std::to_string(rid) + " is invalid");
    return it->second;
}

std::string HttpService::send(const Json& args) {
    const auto rid = uint_arg(args, "rid", "fetch_send");
    auto request = find(rid);
    // Of two sends for one rid, one gets past this. The other throws before Owner exists, so it
    // does not erase the request the first is working on.
    if (request->started.exchange(true))
        throw std::runtime_error("request " + std::to_string(rid) + " was already sent");
    // This call now owns the request: unless its answer is made, the request
    // and its body go, whichever way the call ends.
    struct Owner {
        HttpService& http;
        std::uint64_t rid;
        bool answered = false;
        ~Owner() {
            if (!answered) {
                std::lock_guard lock(http.m_mutex);
                http.m_requests.erase(rid);
            }
        }
    } owner{*this, rid};
    // Sent or failed, the request's own body is no longer needed.
    struct Sent {
        Request& request;
        ~Sent() {
            request.body.reset();
            request.body_held.release();
        }
    } sent{*request};
    if (!request->answered)
        perform(*request);
    Json headers = Json::array();
    for (const auto& [name, value] : request->response_headers)
        headers.push_back(Json::array({name, value}));
    std::string answer = json_text(Json{{"status", request->status},
                                        {"statusText", request->status_text},
                                        {"url", request->final_url},
                                        {"headers", std::move(headers)},
                                        {"rid", rid}});
    // Set once the answer text exists. If building it throws, the page has not learned of the
    // response, and Owner drops the entry with its body.
    owner.answered = true;
    return answer;
}

BodyFile HttpService::take_body(const Json& args) { return take(uint_arg(args, "rid", "fetch_read_body")); }

std::uint64_t HttpService::hold(BodyFile body, std::uint64_t page) {
    std::vector<BodyFile> one;
    one.push_back(std::move(body));
    return hold_all(std::move(one), page).front();
}

// Takes the bodies as one batch: going over the limit, or a page that has ended, refuses them all
// before any rid is handed out. The rids come back in the order of the bodies.
std::vector<std::uint64_t> HttpService::hold_all(std::vector<BodyFile> bodies, std::uint64_t page) {
    std::vector<std::shared_ptr<Request>> requests;
    for (auto& body : bodies) {
        auto request = std::make_shared<Request>();
        request->page = page;
        // Marked as sent and answered, so fetch_send refuses the rid while a body read accepts it
        // without a transfer.
        request->started = true;
        request->answered = true;
        request->status = 200;
        request->status_text = "OK";
        request->held = PageHoldings::share(m_holdings);
        // What was counted for the earlier ones goes back with them.
        if (!request->held.add(body.size()))
            throw ServiceError(over_holdings_limit(m_holdings->limit()));
        request->response_body = std::move(body);
        requests.push_back(std::move(request));
    }
    std::vector<std::uint64_t> rids;
    std::lock_guard lock(m_mutex);
    if (page < m_live_page)
        throw ServiceError(PAGE_GONE);
    for (auto& request : requests) {
        rids.push_back(m_next_rid++);
        m_requests[rids.back()] = std::move(request);
    }
    return rids;
}

BodyFile HttpService::take(std::uint64_t rid) {
    // The page has it now.
    return std::move(take_counted(rid).file);
}

// Passes the holdings share along with the file, so the body goes on counting for as long as the
// caller keeps the share. take() lets it go at once.
TakenBody HttpService::take_counted(std::uint64_t rid) {
    std::shared_ptr<Request> request;
    {
        // Taken out under the lock: of two reads of one body, one gets it.
        std::lock_guard lock(m_mutex);
        auto it = m_requests.find(rid);
        if (it == m_requests.end())
            throw std::runtime_error("resource id " + std::to_string(rid) + " is invalid");
        // Refused before anything is moved, so a read that comes too early leaves the request in
        // place for a later one.
        if (!it->second->answered)
            throw std::runtime_error("request " + std::to_string(rid) + " has no response yet");
        request = std::move(it->second);
        m_requests.erase(it);
    }
    return TakenBody{std::move(request->response_body), std::move(request->held)};
}

std::string HttpService::read_body(const Json& args) { return base64_json_string(take_body(args)); }

// The raw form of the body read, beside the base64 text of read_body() and the file of
// call_file(). Nothing is returned for other commands, whose arguments are not looked at. All
// three take the body out, so a second read of the rid fails, whichever form it asks for.
std::optional<std::string> HttpService::call_bytes(std::string_view command, const Json& args) {
    if (command != "fetch_read_body")
        return std::nullopt;
    return take_body(args).read_all();
}

std::optional<BodyFile> HttpService::call_file(std::string_view command, const Json& args) {
    if (command != "fetch_read_body")
        return std::nullopt;
    return take_body(args);
}

Json HttpService::cancel(const Json& args) {
    const auto rid = uint_arg(args, "rid", "fetch_cancel");
    std::lock_guard lock(m_mutex);
    auto it = m_requests.find(rid);
    if (it == m_requests.end())
        throw std::runtime_error("resource id " + std::to_string(rid) + " is invalid");
    // A running send holds the request itself and sees the flag at its next check; for a request
    // that is not running, erasing the entry frees it along with its body.
    it->second->cancelled = true;
    m_requests.erase(it);
    return nullptr;
}

void HttpService::on_page_ended(std::uint64_t page) {
    std::lock_guard lock(m_mutex);
    // The maximum keeps the mark from moving back when an older page's end is reported after a
    // newer one's.
    m_live_page = std::max(m_live_page, page + 1);
    // A running send owns its request and lets it go when it stops.
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->second->page <= page) {
            it->second->cancelled = true;
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
}

// Runs one request to its final answer, one loop turn per hop. Leaves the response fields alone
// until a hop turns out not to be a redirect; failures and cancelling leave by exception.
void HttpService::perform(Request& request) const {
    CurlEasyPtr easy = curl::make_easy();
    CurlMultiPtr multi(easy ? curl_multi_init() : nullptr);
    if (!easy || !multi)
        throw std::runtime_error("error sending request for url (" + request.url + "): out of memory");

    std::string url = request.url;
    std::string method = request.method;
    // Moved, not copied: a large body is held once while it is sent.
    std::optional<std::string> body = std::move(request.body);
    HeaderList headers = request.headers;
    // Scheme, host and port together. An address that cannot be parsed stands for itself, so it
    // equals nothing but the same text.
    auto origin_of = [](const std::string& address) {
        auto parts = url::parse_url(address);
        return parts ? parts->protocol + "://" + parts->hostname + ":" + parts->port : address;
    };
    // Redirects are compared with the first origin, not the previous hop. Credentials dropped on
    // leaving it stay dropped, even if a later hop leads back.
    const std::string first_origin = origin_of(url);

    for (int hop = 0;; ++hop) {
        auto fail = [&](const std::string& reason) -> TransferError {
            return TransferError("error sending request for url (" + url + "): " + reason);
        };
        if (request.cancelled)
            throw std::runtime_error(CANCELLED);

        // New for each hop, so the headers, body and counted bytes of a redirect answer do not mix
        // with those of the next.
        Transfer transfer;
        transfer.max_body = m_limits.max_body_bytes;
        transfer.held = PageHoldings::share(m_holdings);
        // Clears the last hop's options, among them pointers to a Transfer and a header list that
        // no longer exist.
        curl_easy_reset(easy.get());
        CURL* c = easy.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // Redirects are followed here, hop by hop, so each target is checked.
        // The idle limit is watched below, to the millisecond.
        curl::TransferOptions options;
        options.connect_timeout_ms = static_cast<long>(m_timeouts.connect.count());
        if (curl::apply(c, options) != CURLE_OK || transfer.attach(c, true) != CURLE_OK)
            throw fail("cannot start the transfer");
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");

        if (body) {
            // curl does not copy POSTFIELDS, so body must stay unchanged until the transfer ends.
            // The explicit size lets it contain zero bytes. Setting the fields turns the request
            // into a POST, hence the custom name for other methods.
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
            if (method != "POST")
                curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "HEAD") {
            // Tells curl not to wait for a body, which an answer to HEAD does not have even when
            // it states a length.
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        } else if (method != "GET") {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        CurlListPtr list;
        auto append = [&](const std::string& line) {
            // A failed append returns null and leaves the old list intact, still owned here. On
            // success the result is the head of the whole list, so the old pointer is released
            // first; resetting over it would free the nodes just extended.
            curl_slist* next = curl_slist_append(list.get(), line.c_str());
            if (!next)
                throw fail("out of memory");
            list.release();
            list.reset(next);
        };
        // curl sends "Name;" as a header with an empty value, whereas "Name:" would take the
        // header out.
        for (const auto& [name, value] : headers)
            append(value.empty() ? name + ";" : name + ": " + value);
        // Keeps curl from adding "Expect: 100-continue" to larger bodies and waiting for the
        // server's go-ahead.
        append("Expect:");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

        if (curl_multi_add_handle(multi.get(), c) != CURLM_OK)
            throw fail("cannot start the transfer");
        // Declared after the header list and the Transfer, so it runs before they are destroyed
        // and the handle leaves the multi while its pointers are still good. It also lets the next
        // hop add the same handle again.
        struct Detach {
            CURLM* m;
            CURL* e;
            ~Detach() { curl_multi_remove_handle(m, e); }
        } detach{multi.get(), c};

        auto last_activity = std::chrono::steady_clock::now();
        std::uint64_t seen = 0;
        int running = 1;
        for (;;) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
                throw fail("transfer failed");
            if (!running)
                break;
            if (request.cancelled)
                throw std::runtime_error(CANCELLED);
            const auto now = std::chrono::steady_clock::now();
            // The limit is on silence, not on total time: with an idle limit of 30 seconds, a
            // download of ten minutes passes as long as something moves within each 30 seconds.
            if (transfer.activity != seen) {
                seen = transfer.activity;
                last_activity = now;
            } else if (now - last_activity > m_timeouts.idle) {
                throw fail("operation timed out");
            }
            // Waits for network activity for at most 50 ms, so cancelling and the idle limit are
            // noticed soon even on a silent connection.
            curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
        }
        CURLcode result = CURLE_OK;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
            if (msg->msg == CURLMSG_DONE)
                result = msg->data.result;
        // The callbacks' own reasons come before curl's result, which would name nothing but a
        // failed write.
        if (transfer.too_large)
            throw fail("the response body is larger than the limit of " + std::to_string(m_limits.max_body_bytes) +
                       " bytes");
        if (transfer.over_holdings)
            throw fail(over_holdings_limit(m_holdings->limit()));
        if (transfer.failed()) {
            // Running out of memory becomes an ordinary transfer error that names the address;
            // another exception from a callback passes through unchanged.
            try {
                transfer.rethrow_if_failed();
            } catch (const std::bad_alloc&) {
                throw fail("out of memory");
            }
        }
        if (result == CURLE_OPERATION_TIMEDOUT)
            throw fail("operation timed out");
        if (result != CURLE_OK)
            throw fail(curl_easy_strerror(result));

        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // curl gives the target as an absolute address, already resolved against the current one.
        // The text belongs to the handle, so it is copied before use. A redirect status without a
        // target falls through and is returned as the answer.
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        if (redirect_status(status) && location) {
            // Hop 0 is the original request, so exactly MAX_REDIRECTS redirects are followed and
            // the next one fails.
            if (hop >= MAX_REDIRECTS)
                throw TransferError("error following redirect for url (" + url + "): too many redirects");
            const std::string target = location;
            const std::string scheme = scheme_of(target);
            if (scheme != "http" && scheme != "https")
                throw TransferError("error following redirect for url (" + url + "): scheme " + scheme +
                                    " not supported");
            // The scope is asked again for each target; otherwise an admitted address could lead
            // the request to one outside it.
            auto parts = url::parse_url(target);
            if (!parts || !m_scope.admits(*parts))
                throw TransferError("error following redirect for url (" + url +
                                    "): url not allowed on the configured scope: " + target);
            url = url::serialise_url(*parts);
            // A 303 turns all methods but HEAD into GET, and 301 or 302 do so for POST alone,
            // dropping the body. A PUT answered with 302, or a POST with 307, is repeated with its
            // method and body.
            if (status == 303 ? method != "HEAD" : (status <= 302 && method == "POST")) {
                method = "GET";
                body.reset();
            }
            // Credentials stay with the origin they were meant for.
            if (origin_of(url) != first_origin)
                headers.erase(std::remove_if(headers.begin(), headers.end(),
                                             [](const auto& h) {
                                                 // Request headers keep the spelling the page gave
                                                 // them, so the name is folded for the comparison.
                                                 const auto n = lower(h.first);
                                                 return n == "cookie" || n == "authorization" ||
                                                        n == "proxy-authorization";
                                             }),
                              headers.end());
            continue;
        }

        request.status = status;
        request.status_text = transfer.status_text.empty() ? std::string(reason_phrase(status)) : transfer.status_text;
        request.final_url = url;
        // The body arrives decoded, so its encoding and length headers no longer describe it.
        const bool decoded = std::any_of(transfer.headers.begin(), transfer.headers.end(), [](const auto& h) {
            return h.first == "content-encoding" && (lower(h.second) == "gzip" || lower(h.second) == "deflate");
        });
        for (auto& header : transfer.headers)
            if (!decoded || (header.first != "content-encoding" && header.first != "content-length"))
                request.response_headers.push_back(std::move(header));
        request.response_body = std::move(transfer.body);
        request.held = std::move(transfer.held);
        // Set after the body and its share are in place, since take_counted() goes by this flag.
        request.answered = true;
        return;
    }
}

// Gives the SQL side two functions: one takes a held body by rid, the other files result pieces as
// new bodies. Both refer to http, which must outlive them.
SqlBodies sql_bodies(HttpService& http, BodyReadCheck check) {
    return {
        [&http, check = std::move(check)](std::uint64_t rid, std::string_view window_label) {
            // Asked before the body is taken, so a refused window leaves it in the table.
            if (auto refusal = check(window_label))
                throw ServiceError(*refusal);
            return http.take_counted(rid);
        },
        [&http](std::vector<BodyFile> pieces, std::uint64_t page) { return http.hold_all(std::move(pieces), page); },
    };
}

} // namespace corvane::shell
