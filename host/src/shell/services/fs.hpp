// The "fs" host service: text and byte files inside the file scope.
#pragma once

#include "config/scopes.hpp"
#include "shell/host_service.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

// UTF-8 as the page reads text files: a leading byte-order mark dropped and
// every invalid sequence replaced by U+FFFD (one per maximal bad subpart).
std::string decode_utf8_lossy(std::string_view bytes);

// Standard base64 without line breaks.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
// A body's base64 as a JSON string literal, encoded from its memory file in
// pieces (given back as they are read) into one allocation with room left
// for the reply's envelope: the host holds about 1.33 times the body.
std::string base64_json_string(BodyFile body);

// The folders of the scope variables for a set of application paths.
config::BaseDirs base_dirs(const AppPaths& paths);

inline constexpr const char* TRAVERSAL_REASON = "cannot traverse directory, rewrite the path without the use of `../`";
// Follows "cannot remove path: {path}".
inline constexpr const char* HOLDS_OWN_FOLDER_REASON =
    "the program's own folder (its database, settings and web storage) is inside it";

class FsService : public TableService {
public:
    FsService();
    void initialise(const ServiceEnv& env) override;

    // Checks a path argument: the ".." refusal, then the scope, for the path
    // as written and for where its links lead. Returns the path to use.
    // Throws with the call's error text.
    std::string checked_path(const Json& args, std::string_view command) const;

    // Whether another reader of the host (the guide fetcher) may read a file
    // the page names, given its path with links resolved: inside the scope or
    // picked in a dialog. Safe from any thread once initialised.
    bool admits_resolved(const std::string& resolved) const;

private:
    std::optional<config::PathScope> m_scope;
    // The same entries over the folders' real places.
    std::optional<config::PathScope> m_real_scope;
    // Refuses a remove whose entry holds the host's own folder, or is a folder
    // or link on the way to it. Throws with the call's error text.
    void refuse_own_tree(const std::string& path) const;

    // The host's own folder (database, picks, the record of downloaded files,
    // web storage), as written and where it leads: never the page's, whatever
    // it picked.
    std::vector<std::string> m_private;
};

} // namespace corvane::shell
