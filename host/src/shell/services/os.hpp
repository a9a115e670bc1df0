// The "os" host service: what the page may know of the system it runs on.
#pragma once

#include "shell/host_service.hpp"

#include <optional>
#include <string>

namespace corvane::shell {

// A POSIX locale name ("pt_BR.UTF-8") as a BCP-47 tag ("pt-BR"); nothing for
// "C" and "POSIX".
std::optional<std::string> bcp47_locale(const std::string& posix);

class OsService : public TableService {
public:
    OsService();
};

} // namespace corvane::shell
