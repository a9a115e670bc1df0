// One pass over a JSON text that should be an array of objects, handing each
// object's members to a visitor as they are read: a list of 100,000 entries is
// never held as values, and members nobody asked for are only checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::json_elements {

// A member's value as read. Texts are decoded (escapes resolved; a lone
// surrogate escape and bytes that are not UTF-8 become U+FFFD, as the page's
// own decoding gives them). A number that is a whole value within the 64-bit
// range is an integer, any other a real, as a JavaScript number reads it.
// An object or array is its JSON text as written.
struct Value {
    enum class Kind { null, boolean, integer, real, text, nested };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view text; // text and nested; valid until the element ends
};

class Visitor {
public:
    virtual ~Visitor() = default;
    // Whether the member's value is wanted; the others are only checked.
    virtual bool wants(std::string_view key) = 0;
    virtual void begin_object() = 0;
    virtual void member(std::string_view key, const Value& value) = 0;
    // May throw; the pass stops with it.
    virtual void end_object() = 0;
};

// What the whole text is.
enum class Shape { invalid, array, object, text, number, boolean, null };

struct Pass {
    Shape shape = Shape::invalid;
    // Elements of the array, objects or not (0 for another shape).
    std::size_t elements = 0;
    // Where the text stops being JSON (invalid only).
    std::size_t error_at = 0;
};

// Reads `text`; for an array, each element that is an object goes to
// `visitor` (other elements are counted and passed over). An invalid text may
// have handed elements over before its fault is found. Leading UTF-8 byte
// order mark ignored.
Pass read(std::string_view text, Visitor& visitor);

const char* shape_name(Shape shape);

} // namespace corvane::json_elements
