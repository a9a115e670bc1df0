#include "shell/services/fs.hpp"

#include "config/path_glob.hpp"
#include "core/handle.hpp"
#include "core/utf8.hpp"
#include "shell/services/picked_paths.hpp"
#include "shell/services/service_args.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <sodium.h>
#include <sys/stat.h>

namespace corvane::shell {

namespace {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::string read_whole(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw std::runtime_error("failed to open file at path: " + path + " with error: " + os_error(errno));
    std::string data;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        data.append(buffer, n);
    if (std::ferror(file.get()))
        throw std::runtime_error("failed to read file at path: " + path + " with error: " + os_error(errno));
    return data;
}

void write_whole(const std::string& path, std::string_view data) {
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file)
        throw std::runtime_error("failed to open file at path: " + path + " with error: " + os_error(errno));
    if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size() || std::fflush(file.get()) != 0)
        throw std::runtime_error("failed to write file at path: " + path + " with error: " + os_error(errno));
}

// Whether path is folder or below it; both without a trailing slash.
bool within(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                              (folder.back() == '/' || path[folder.size()] == '/'));
}

// Where the entry a path names really sits. A link named is the link itself,
// since removing it leaves what it points to, so only the folders before it
// are resolved; anything else (a trailing slash follows a link) is where it
// leads. Nothing when the path names nothing.
std::optional<std::string> entry_place(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    if (!S_ISLNK(st.st_mode))
        return config::follow_links(path);
    const std::filesystem::path named(path);
    const auto parent = config::follow_links(named.parent_path().string());
    if (!parent)
        return std::nullopt;
    return (std::filesystem::path(*parent) / named.filename()).string();
}

bool has_parent_component(std::string_view path) {
    std::size_t pos = 0;
    while (pos <= path.size()) {
        auto end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(pos, end - pos) == "..")
            return true;
        pos = end + 1;
    }
    return false;
}

} // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const utf8::Step step = utf8::next(bytes, i);
        // A malformed or cut-off sequence becomes one U+FFFD for the bytes read so far.
        if (step.status == utf8::Status::Valid)
            out.append(bytes.substr(i, step.length));
        else
            out += utf8::REPLACEMENT;
        i += step.length;
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    if (bytes.empty())
        return {};
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string base64_json_string(BodyFile body) {
    // A multiple of 3, so that the pieces' encodings join without padding.
    constexpr std::size_t PIECE = 3 * 256 * 1024;
    // {"ok":true,"value": … }
    constexpr std::size_t ENVELOPE = 32;
    const std::size_t total = static_cast<std::size_t>(body.size());
    std::string out;
    // Reserved, not filled: its pages are touched only as the text grows,
    // while the file gives back the pieces already read.
    out.reserve((total + 2) / 3 * 4 + 2 + ENVELOPE);
    out += '"';
    std::string piece_text(sodium_base64_encoded_len(std::min(PIECE, total), sodium_base64_VARIANT_ORIGINAL), '\0');
    body.drain(PIECE, [&](std::string_view piece) {
        sodium_bin2base64(piece_text.data(), piece_text.size(), reinterpret_cast<const unsigned char*>(piece.data()),
                          piece.size(), sodium_base64_VARIANT_ORIGINAL);
        out.append(piece_text.data(), (piece.size() + 2) / 3 * 4);
    });
    out += '"';
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\n\r ",
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

config::BaseDirs base_dirs(const AppPaths& paths) {
    return config::BaseDirs{paths.data_dir.parent_path(), paths.data_dir, paths.download_dir, paths.resource_dir,
                            paths.home_dir};
}

std::string FsService::checked_path(const Json& args, std::string_view command) const {
    std::string path = string_arg(args, "path", command);
    if (has_parent_component(path))
        throw invalid_args("path", command, TRAVERSAL_REASON);
    // Relative paths would depend on the host's working folder. A link inside
    // the scope may point anywhere: where the path leads must be inside too.
    if (!admits_resolved(path))
        throw std::runtime_error("forbidden path: " + path);
    const auto real = config::follow_links(path);
    if (!real || !admits_resolved(*real))
        throw std::runtime_error("forbidden path: " + path);
    return path;
}

bool FsService::admits_resolved(const std::string& resolved) const {
    if (resolved.empty() || resolved[0] != '/' || !m_scope)
        return false;
    // A picked folder above it (home, say) does not open the host's own files.
    if (std::any_of(m_private.begin(), m_private.end(),
                    [&resolved](const std::string& folder) { return within(resolved, folder); }))
        return false;
    // The folders' own real places count as well: ~/Downloads may itself be a link.
    return m_scope->admits(resolved) || m_real_scope->admits(resolved) || picked_paths().admits(resolved);
}

void FsService::refuse_own_tree(const std::string& path) const {
    const auto target = entry_place(path);
    if (!target || m_private.empty())
        return;
    // Every folder and link the host's folder is reached through counts, as
    // they are now, and so does where the folder leads: removing any of them
    // takes the folder away.
    std::vector<std::string> places;
    std::filesystem::path step;
    for (const auto& part : std::filesystem::path(m_private.front())) {
        step /= part;
        if (auto place = entry_place(step.string()))
            places.push_back(*place);
    }
    if (auto real = config::follow_links(m_private.front()))
        places.push_back(*real);
    if (std::any_of(places.begin(), places.end(), [&target](const std::string& place) {
            return place != "/" && within(place, *target);
        }))
        throw std::runtime_error("cannot remove path: " + path + ", " + HOLDS_OWN_FOLDER_REASON);
}

FsService::FsService() : TableService("fs") {
    add_worker("read_text_file", [this](const Json& args, CallContext&) -> Json {
        return decode_utf8_lossy(read_whole(checked_path(args, "read_text_file")));
    });
    add_worker("write_text_file", [this](const Json& args, CallContext&) -> Json {
        const auto path = checked_path(args, "write_text_file");
        write_whole(path, string_arg(args, "contents", "write_text_file"));
        return nullptr;
    });
    add_worker("write_file", [this](const Json& args, CallContext&) -> Json {
        const auto path = checked_path(args, "write_file");
        auto bytes = base64_decode(string_arg(args, "data", "write_file"));
        if (!bytes)
            throw invalid_args("data", "write_file", "not a base64 text");
        write_whole(path, *bytes);
        return nullptr;
    });
    add_worker("remove", [this](const Json& args, CallContext&) -> Json {
        const auto path = checked_path(args, "remove");
        refuse_own_tree(path);
        std::error_code ec;
        if (bool_arg(args, "recursive", "remove", false))
            std::filesystem::remove_all(path, ec);
        else if (!std::filesystem::remove(path, ec) && !ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec)
            throw std::runtime_error("failed to remove path: " + path + " with error: " + os_error(ec.value()));
        return nullptr;
    });
    add_worker("exists", [this](const Json& args, CallContext&) -> Json {
        std::error_code ec;
        return std::filesystem::exists(checked_path(args, "exists"), ec);
    });
    add_worker("mkdir", [this](const Json& args, CallContext&) -> Json {
        const auto path = checked_path(args, "mkdir");
        std::error_code ec;
        if (bool_arg(args, "recursive", "mkdir", false))
            std::filesystem::create_directories(path, ec);
        else if (!std::filesystem::create_directory(path, ec) && !ec)
            ec = std::make_error_code(std::errc::file_exists);
        if (ec)
            throw std::runtime_error("failed to create directory at path: " + path +
                                     " with error: " + os_error(ec.value()));
        return nullptr;
    });
}

void FsService::initialise(const ServiceEnv& env) {
    const auto& store = config::scope_store();
    const config::BaseDirs dirs = base_dirs(env.paths);
    config::BaseDirs real = dirs;
    for (auto* dir : {&real.data, &real.app_data, &real.download, &real.resource})
        *dir = config::follow_links(dir->string()).value_or(dir->string());
    m_scope.emplace(store.global_scope("fs"), dirs);
    m_real_scope.emplace(store.global_scope("fs"), real);
    // The web view keeps its storage in this folder too (webview/).
    const std::string own = env.paths.config_dir.lexically_normal().string();
    m_private = {own, config::follow_links(own).value_or(own)};
    for (auto& folder : m_private)
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
    picked_paths().load(env.paths.config_dir / PICKED_PATHS_FILE);
}

} // namespace corvane::shell
