#include "channel/command_args.hpp"

#include "channel/command_error.hpp"

#include <charconv>
#include <limits>

namespace corvane {

namespace {

// The shortest text that reads back to the same double, written out without
// an exponent and always with a fractional part ("2.5", "3.0", "0.00015").
std::string describe_float(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc())
        return "NaN";
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    if (!text.empty() && text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    if (e == std::string_view::npos) // inf or nan
        return out + std::string(text);
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::string_view exp_text = text.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+')
        exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    std::string whole;
    std::string fraction;
    if (exponent >= 0) {
        auto point = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= point) {
            whole = digits + std::string(point - digits.size(), '0');
        } else {
            whole = digits.substr(0, point);
            fraction = digits.substr(point);
        }
    } else {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    // A fraction of zeros only comes from the digit "0" itself.
    if (fraction.find_first_not_of('0') == std::string::npos)
        fraction = "0";
    return out + whole + "." + fraction;
}

std::string escape_debug(const std::string& text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\u{";
                if (c >= 0x10)
                    out += HEX[c >> 4];
                out += HEX[c & 0xf];
                out += '}';
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

} // namespace

std::string describe_found(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + describe_float(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + escape_debug(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
    }
    return "null";
}

ArgumentReader::ArgumentReader(std::string_view command, const CallPayload& payload)
    : m_command(command), m_payload(payload) {}

void ArgumentReader::fail(std::string_view key, const std::string& reason) const {
    throw CommandError("invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + reason);
}

void ArgumentReader::type_error(std::string_view key, const Json& found, std::string_view expected) const {
    fail(key, "invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

const Json* ArgumentReader::member(std::string_view key) const {
    const auto* json = std::get_if<Json>(&m_payload);
    if (!json)
        fail(key, "command " + m_command + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    if (!json->is_object())
        return nullptr;
    auto it = json->find(key);
    return it == json->end() ? nullptr : &*it;
}

std::string ArgumentReader::string(std::string_view key) const {
    const Json* value = member(key);
    if (!value)
        fail(key, "command " + m_command + " missing required key " + std::string(key));
    if (!value->is_string())
        type_error(key, *value, "a string");
    return value->get<std::string>();
}

std::optional<std::string> ArgumentReader::optional_string(std::string_view key) const {
    const Json* value = member(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        type_error(key, *value, "a string");
    return value->get<std::string>();
}

std::vector<std::string> ArgumentReader::strings(std::string_view key) const {
    const Json* value = member(key);
    if (!value)
        fail(key, "command " + m_command + " missing required key " + std::string(key));
    if (!value->is_array())
        type_error(key, *value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string())
            type_error(key, element, "a string");
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::uint64_t ArgumentReader::unsigned_value(std::string_view key, std::string_view kind, std::uint64_t max) const {
    const Json* value = member(key);
    if (!value)
        fail(key, "command " + m_command + " missing required key " + std::string(key));
    bool in_range = false;
    std::uint64_t number = 0;
    if (value->is_number_unsigned()) {
        number = value->get<std::uint64_t>();
        in_range = number <= max;
    } else if (value->is_number_integer()) {
        auto signed_number = value->get<std::int64_t>();
        in_range = signed_number >= 0 && static_cast<std::uint64_t>(signed_number) <= max;
        number = static_cast<std::uint64_t>(signed_number);
    } else {
        type_error(key, *value, kind);
    }
    if (!in_range)
        fail(key, "invalid value: " + describe_found(*value) + ", expected " + std::string(kind));
    return number;
}

std::uint64_t ArgumentReader::usize(std::string_view key) const {
    return unsigned_value(key, "usize", std::numeric_limits<std::uint64_t>::max());
}

std::uint32_t ArgumentReader::u32(std::string_view key) const {
    return static_cast<std::uint32_t>(unsigned_value(key, "u32", std::numeric_limits<std::uint32_t>::max()));
}

bool ArgumentReader::boolean(std::string_view key) const {
    const Json* value = member(key);
    if (!value)
        fail(key, "command " + m_command + " missing required key " + std::string(key));
    if (!value->is_boolean())
        type_error(key, *value, "a boolean");
    return value->get<bool>();
}

} // namespace corvane
