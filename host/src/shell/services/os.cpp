/*
 * Answers the page's questions about the system from fixed strings, from uname and from the
 * environment. The handlers share no state and work out each answer when called.
 */
#include "shell/services/os.hpp"

#include <cstdlib>

#include <sys/utsname.h>

namespace corvane::shell {

std::optional<std::string> bcp47_locale(const std::string& posix) {
    // Without a dot or at sign, find_first_of gives npos and substr keeps the whole name.
    std::string tag = posix.substr(0, posix.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX")
        return std::nullopt;
    for (char& c : tag)
        if (c == '_')
            c = '-';
    return tag;
}

OsService::OsService() : TableService("os") {
    add_quick("platform", [](const Json&, CallContext&) -> Json { return "linux"; });
    add_quick("os_type", [](const Json&, CallContext&) -> Json { return "linux"; });
    add_quick("family", [](const Json&, CallContext&) -> Json { return "unix"; });
    add_quick("exe_extension", [](const Json&, CallContext&) -> Json { return ""; });
    add_quick("arch", [](const Json&, CallContext&) -> Json {
        utsname info{};
        return ::uname(&info) == 0 ? Json(info.machine) : Json("unknown");
    });
    add_quick("version", [](const Json&, CallContext&) -> Json {
        utsname info{};
        return ::uname(&info) == 0 ? Json(info.release) : Json("unknown");
    });
    add_quick("locale", [](const Json&, CallContext&) -> Json {
        // The first variable that is set and not empty decides, even when it yields no tag:
        // LC_ALL=C gives null although LANG may hold pt_BR.UTF-8.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(name); value && *value) {
                auto tag = bcp47_locale(value);
                return tag ? Json(*tag) : Json(nullptr);
            }
        return nullptr;
    });
}

} // namespace corvane::shell
