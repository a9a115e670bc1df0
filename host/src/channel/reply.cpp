/*
 * Holds the delivery callback in a pointer that doubles as the pending state: null means answered,
 * moved from or never set.
 */
#include "channel/reply.hpp"

#include "core/json_text.hpp"

namespace corvane {

Reply::Reply(Deliver deliver) : m_deliver(std::make_unique<Deliver>(std::move(deliver))) {}

Reply::~Reply() {
    if (m_deliver)
        reject(UNANSWERED);
}

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        // The call still held here would otherwise lose its callback without an answer.
        if (m_deliver)
            reject(UNANSWERED);
        m_deliver = std::move(other.m_deliver);
    }
    return *this;
}

void Reply::resolve(const Json& value) { resolve_json(json_text(value)); }

void Reply::resolve_json(std::string json) {
    if (!m_deliver)
        return;
    // Emptied before the callback runs, so a second answer, even from inside it, does nothing.
    auto deliver = std::move(m_deliver);
    (*deliver)(true, std::move(json));
}

void Reply::reject(std::string text) {
    if (!m_deliver)
        return;
    auto deliver = std::move(m_deliver);
    (*deliver)(false, std::move(text));
}

} // namespace corvane
