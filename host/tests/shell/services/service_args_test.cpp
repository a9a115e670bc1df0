// The host services' argument texts: what the page sees for each bad value.
#include "shell/services/service_args.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

using corvane::Json;
namespace shell = corvane::shell;

namespace {

// In each row either `result` or `error` is null. A null `error` means the reader must succeed and
// give `result`; a null `result` means it must throw with exactly `error`.
struct Case {
    const char* read;   // which reader: string, optional_string, bool, uint
    const char* args;   // JSON text
    const char* result; // JSON text of what was read, or nullptr
    const char* error;  // the full text, or nullptr
};

// Puts the four readers behind one signature so that a single table can drive them. The key and
// command names are fixed here, which is why the table's texts name `path`, `recursive` and `rid`.
// A kind that matches none of the three tests is read as an unsigned integer.
Json read(const std::string& kind, const Json& args) {
    if (kind == "string")
        return shell::string_arg(args, "path", "read_file");
    if (kind == "optional_string") {
        auto value = shell::optional_string_arg(args, "path", "read_file");
        // An absent optional becomes JSON null, so the rows for a missing key and for a null one
        // both expect "null".
        return value ? Json(*value) : Json(nullptr);
    }
    // The last argument is the value a missing or null key reads as. It is true here, so the row
    // with an explicit false shows that the key is really read.
    if (kind == "bool")
        return shell::bool_arg(args, "recursive", "remove", true);
    return shell::uint_arg(args, "rid", "fetch_send");
}

// The largest unsigned row is 2^64 - 1, which a signed or floating reading would lose. A list in
// place of the argument object counts as a missing key, not as a wrong type.
const Case CASES[] = {
    {"string", R"({"path":"/a"})", R"("/a")", nullptr},
    {"string", "{}", nullptr,
     "invalid args `path` for command `read_file`: command read_file missing required key path"},
    {"string", R"(["/a"])", nullptr,
     "invalid args `path` for command `read_file`: command read_file missing required key path"},
    {"string", R"({"path":null})", nullptr,
     "invalid args `path` for command `read_file`: invalid type: null, expected a string"},
    {"string", R"({"path":5})", nullptr,
     "invalid args `path` for command `read_file`: invalid type: number, expected a string"},
    {"string", R"({"path":{}})", nullptr,
     "invalid args `path` for command `read_file`: invalid type: object, expected a string"},
    {"string", R"({"path":[]})", nullptr,
     "invalid args `path` for command `read_file`: invalid type: array, expected a string"},
    {"optional_string", "{}", "null", nullptr},
    {"optional_string", R"({"path":null})", "null", nullptr},
    {"optional_string", R"({"path":true})", nullptr,
     "invalid args `path` for command `read_file`: invalid type: boolean, expected a string"},
    {"bool", "{}", "true", nullptr},
    {"bool", R"({"recursive":null})", "true", nullptr},
    {"bool", R"({"recursive":false})", "false", nullptr},
    {"bool", R"({"recursive":"yes"})", nullptr,
     "invalid args `recursive` for command `remove`: invalid type: string, expected a boolean"},
    {"uint", R"({"rid":18446744073709551615})", "18446744073709551615", nullptr},
    {"uint", R"({"rid":0})", "0", nullptr},
    {"uint", "{}", nullptr, "invalid args `rid` for command `fetch_send`: command fetch_send missing required key rid"},
    {"uint", R"({"rid":-1})", nullptr,
     "invalid args `rid` for command `fetch_send`: invalid type: number, expected an unsigned integer"},
    {"uint", R"({"rid":1.5})", nullptr,
     "invalid args `rid` for command `fetch_send`: invalid type: number, expected an unsigned integer"},
    {"uint", R"({"rid":"1"})", nullptr,
     "invalid args `rid` for command `fetch_send`: invalid type: string, expected an unsigned integer"},
};

TEST(ServiceArgs, ReadsOrFailsWithTheExactText) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.read) + " " + c.args);
        const Json args = Json::parse(c.args);
        if (c.error) {
            try {
                read(c.read, args);
                // Reached when the reader accepted a bad value; without it such a row would pass
                // unnoticed.
                ADD_FAILURE() << "read, expected: " << c.error;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        } else {
            // Both sides are compared as JSON values, so the spelling of the expected text does
            // not matter.
            EXPECT_EQ(read(c.read, args), Json::parse(c.result));
        }
    }
    // Called directly here, as its result is an exception object that is made without being
    // thrown.
    EXPECT_STREQ(shell::invalid_args("paths", "join", "expected a list of strings").what(),
                 "invalid args `paths` for command `join`: expected a list of strings");
}

} // namespace
