// The "http" host service: requests made by the host on libcurl, free of the page's origin rules.
#pragma once

#include "config/scopes.hpp"
#include "shell/body_file.hpp"
#include "shell/host_service.hpp"
#include "shell/page_holdings.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpTimeouts {
    std::chrono::milliseconds connect{30'000};
    // No byte in either direction for this long ends the transfer; there is
    // no deadline for the whole request.
    std::chrono::milliseconds idle{60'000};
};

struct HttpLimits {
    // Largest body kept after decoding; an Xtream answer for 200,000 titles
    // stays well below it. Checked as the bytes arrive.
    std::uint64_t max_body_bytes = std::uint64_t{512} << 20;
};

inline constexpr int MAX_REDIRECTS = 10;

struct SqlBodies;
struct TakenBody;

class HttpService : public TableService {
public:
    // Bodies count, from their first byte until the page takes them, in what
    // the page holds (`holdings`); so does a request's own body until it has
    // been sent or the request is dropped.
    explicit HttpService(HttpTimeouts timeouts = {}, HttpLimits limits = {},
                         std::shared_ptr<PageHoldings> holdings = window_page_holdings());
    ~HttpService() override;

    // fetch_read_body as bytes: the body leaves the host as it is.
    std::optional<std::string> call_bytes(std::string_view command, const Json& args) override;
    // fetch_read_body as the memory file that holds the body.
    std::optional<BodyFile> call_file(std::string_view command, const Json& args) override;

    // The body of a finished request, handed over once; the request is gone
    // afterwards. Throws the error text for an unknown or unanswered id.
    BodyFile take(std::uint64_t rid);
    // The same with the body's part of what the page holds, for a holder
    // that keeps the body a while yet (a statement queued to read it).
    TakenBody take_counted(std::uint64_t rid);
    // Keeps bytes made by the host as an answered request of `page`, to be
    // taken once like a response body (fetch_read_body); returns its request
    // id. Throws for a page that has gone: nothing would take them; and when
    // they would take what the page holds past its limit.
    std::uint64_t hold(BodyFile body, std::uint64_t page = 0);
    // The same for several bodies, all of them or none.
    std::vector<std::uint64_t> hold_all(std::vector<BodyFile> bodies, std::uint64_t page);

    // Cancels the requests of a page that has gone and frees their bodies.
    void on_page_ended(std::uint64_t page) override;

private:
    struct Request;

    Json fetch(const Json& args, std::uint64_t page);
    // The answer's JSON text.
    std::string send(const Json& args);
    std::string read_body(const Json& args);
    // Hands the body over once; the request is gone afterwards.
    BodyFile take_body(const Json& args);
    Json cancel(const Json& args);

    std::shared_ptr<Request> find(std::uint64_t rid) const;
    void perform(Request& request) const;

    HttpTimeouts m_timeouts;
    HttpLimits m_limits;
    std::shared_ptr<PageHoldings> m_holdings;
    config::UrlScope m_scope;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::shared_ptr<Request>> m_requests;
    std::uint64_t m_next_rid = 1;
    // The first page that has not ended.
    std::uint64_t m_live_page = 0;
};

// Refuses reading bodies for a caller: the refusal text, or nothing to admit it.
using BodyReadCheck = std::function<std::optional<std::string>(std::string_view window_label)>;

// The bodies of `http` for SQL statements: taken by request id where `check`
// admits the caller, as fetch_read_body would be; answers kept as bodies.
SqlBodies sql_bodies(HttpService& http, BodyReadCheck check);

} // namespace corvane::shell
