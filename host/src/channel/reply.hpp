// The answer to one page call: resolved or rejected exactly once.
#pragma once

#include "core/json.hpp"

#include <functional>
#include <memory>
#include <string>

namespace corvane {

// Move-only. resolve/reject may be called from any thread; the answer is
// delivered on the main thread. A Reply destroyed unanswered rejects with
// UNANSWERED, so a call can never stay pending.
class Reply {
public:
    using Deliver = std::function<void(bool ok, std::string json_or_text)>;

    Reply() = default;
    explicit Reply(Deliver deliver);
    ~Reply();
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    void resolve(const Json& value);
    // Resolves with an already serialised JSON text.
    void resolve_json(std::string json);
    void reject(std::string text);

    bool answered() const { return !m_deliver; }

    static constexpr const char* UNANSWERED = "the host dropped this call without an answer";

private:
    std::unique_ptr<Deliver> m_deliver;
};

} // namespace corvane
