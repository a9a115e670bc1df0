/*
 * Reads typed values out of one command's JSON arguments and words the rejection when a value is
 * missing, of the wrong type or out of range. The readers look a key up through member or
 * required, check its JSON type and then copy the value out. Rejections end in fail, which throws
 * an ArgumentError, and FoundNaming decides how much the text says about the value found. The
 * argument record is held by pointer, so it must outlive the JsonArgs.
 */
#include "core/json_args.hpp"

#include <charconv>

namespace corvane {

namespace {

// The shortest text that reads back to the same double, written out without
// an exponent and always with a fractional part ("2.5", "3.0", "0.00015").
std::string describe_float(double value) {
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that round-trip. The scientific form
    // has one digit before the point, which the exponent arithmetic below relies on.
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
    // Split into bare digits and an exponent: 2.5e+00 becomes "25" and 0, 1.5e-04 becomes "15" and
    // -4.
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::string_view exp_text = text.substr(e + 1);
    // from_chars accepts a leading minus but not a plus.
    if (!exp_text.empty() && exp_text.front() == '+')
        exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    std::string whole;
    std::string fraction;
    if (exponent >= 0) {
        // The point goes after exponent + 1 digits: "25" with exponent 0 splits into "2" and "5",
        // while "3" with exponent 2 is padded to "300".
        auto point = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= point) {
            whole = digits + std::string(point - digits.size(), '0');
        } else {
            whole = digits.substr(0, point);
            fraction = digits.substr(point);
        }
    } else {
        whole = "0";
        // "15" with exponent -4 gets three zeros in front, giving 0.00015.
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    // A fraction of zeros only comes from the digit "0" itself.
    if (fraction.find_first_not_of('0') == std::string::npos)
        fraction = "0";
    return out + whole + "." + fraction;
}

// Only ASCII characters are escaped. Bytes from 0x80 up are copied as they are, so UTF-8 sequences
// stay whole.
std::string escape_debug(const std::string& text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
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
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Signed and unsigned integers are separate types in the library. Reading each at its own type
    // keeps 18446744073709551615 from being shown as negative.
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + describe_float(value.get<double>()) + "`";
    case Json::value_t::string:
        return "string " + escape_debug(value.get_ref<const std::string&>());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "null";
}

ArgumentError argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    return ArgumentError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                         "`: " + std::string(reason));
}

JsonArgs::JsonArgs(std::string_view command, const Json* args, FoundNaming naming)
    : m_command(command), m_args(args), m_naming(naming) {}

void JsonArgs::fail(std::string_view key, std::string_view reason) const {
    throw argument_error(m_command, key, reason);
}

void JsonArgs::wrong_type(std::string_view key, const Json& found, std::string_view expected) const {
    switch (m_naming) {
    case FoundNaming::described:
        // fail throws, so this case cannot run on into the next one.
        fail(key, "invalid type: " + describe_found(found) + ", expected " + std::string(expected));
    case FoundNaming::json_type:
        fail(key, "invalid type: " + std::string(found.type_name()) + ", expected " + std::string(expected));
    case FoundNaming::unnamed:
        break;
    }
    fail(key, "expected " + std::string(expected));
}

void JsonArgs::out_of_range(std::string_view key, const Json& found, std::string_view expected) const {
    // The JSON type alone cannot tell a value from its type.
    if (m_naming != FoundNaming::described)
        wrong_type(key, found, expected);
    // Reached only for the described naming: a -1 reads "invalid value: integer `-1`", where
    // wrong_type would have said "invalid type".
    fail(key, "invalid value: " + describe_found(found) + ", expected " + std::string(expected));
}

// Gives a pointer into the record, not a copy. A member holding JSON null is found like any other;
// only an absent key gives nullptr.
const Json* JsonArgs::member(std::string_view key) const {
    if (!m_args)
        fail(key, "command " + m_command + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    // An array or scalar record counts as having no keys, so optional readers give no value and
    // required ones report the key missing.
    if (!m_args->is_object())
        return nullptr;
    auto it = m_args->find(key);
    return it == m_args->end() ? nullptr : &*it;
}

const Json& JsonArgs::required(std::string_view key, std::string_view expected) const {
    const Json* value = member(key);
    if (!value) {
        if (m_naming == FoundNaming::unnamed)
            fail(key, "expected " + std::string(expected));
        fail(key, "command " + m_command + " missing required key " + std::string(key));
    }
    // A JSON null gets this far, as the key exists; the caller's type check then rejects it as a
    // wrong type, not as a missing key.
    return *value;
}

std::string JsonArgs::string(std::string_view key) const {
    check_string(key);
    // check_string has thrown unless the key holds a string, so this second lookup cannot give
    // nullptr.
    return member(key)->get<std::string>();
}

void JsonArgs::check_string(std::string_view key) const {
    const Json& value = required(key, "a string");
    if (!value.is_string())
        wrong_type(key, value, "a string");
}

void JsonArgs::check_optional_array(std::string_view key) const {
    const Json* value = member(key);
    if (value && !value->is_null() && !value->is_array())
        wrong_type(key, *value, "a sequence");
}

std::optional<std::string> JsonArgs::optional_string(std::string_view key) const {
    const Json* value = member(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        wrong_type(key, *value, "a string");
    return value->get<std::string>();
}

std::vector<std::string> JsonArgs::strings(std::string_view key) const {
    const Json& value = required(key, "a sequence");
    if (!value.is_array())
        wrong_type(key, value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    // One bad element rejects the whole list. The text names the array's key and describes the
    // element, without its index.
    for (const auto& element : value) {
        if (!element.is_string())
            wrong_type(key, element, "a string");
        out.push_back(element.get<std::string>());
    }
    return out;
}

bool JsonArgs::boolean(std::string_view key) const {
    const Json& value = required(key, "a boolean");
    if (!value.is_boolean())
        wrong_type(key, value, "a boolean");
    return value.get<bool>();
}

std::optional<bool> JsonArgs::optional_boolean(std::string_view key) const {
    const Json* value = member(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_boolean())
        wrong_type(key, *value, "a boolean");
    return value->get<bool>();
}

std::uint64_t JsonArgs::unsigned_number(std::string_view key, std::string_view expected, std::uint64_t max) const {
    const Json& value = required(key, expected);
    // The library stores integers as signed or unsigned depending on how the value was made, so
    // both are accepted.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > max)
            out_of_range(key, value, expected);
        return number;
    }
    // A float is refused by type even when whole, so 5.0 is not taken as 5.
    if (!value.is_number_integer())
        wrong_type(key, value, expected);
    const auto number = value.get<std::int64_t>();
    // The sign is tested before the cast: -1 would turn into 18446744073709551615 and pass the
    // default max.
    if (number < 0 || static_cast<std::uint64_t>(number) > max)
        out_of_range(key, value, expected);
    return static_cast<std::uint64_t>(number);
}

} // namespace corvane
