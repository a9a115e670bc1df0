/*
 * Turns folder names and path pieces from the page into path strings. Only resolve_directory
 * depends on state, the folders copied in by initialise, which must therefore run before it is
 * called; the other commands work on their arguments alone. All of it is text work: nothing checks
 * that a path exists or follows links.
 */
#include "shell/services/path.hpp"

#include "shell/services/service_args.hpp"

#include <filesystem>
#include <stdexcept>

namespace corvane::shell {

PathService::PathService() : TableService("path") {
    add_worker("resolve_directory", [this](const Json& args, CallContext&) -> Json {
        const auto directory = string_arg(args, "directory", "resolve_directory");
        std::filesystem::path base;
        if (directory == "download")
            base = m_paths.download_dir;
        else if (directory == "appConfig")
            base = m_paths.config_dir;
        else if (directory == "appData")
            base = m_paths.data_dir;
        else if (directory == "resource")
            base = m_paths.resource_dir;
        else
            throw invalid_args("directory", "resolve_directory", "unknown directory " + directory);
        // A folder left unset must fail here, or the sub-path alone would come back as a relative
        // path.
        if (base.empty())
            throw std::runtime_error("unknown path");
        if (auto sub = optional_string_arg(args, "path", "resolve_directory"); sub && !sub->empty())
            base /= *sub;
        return base.lexically_normal().string();
    });
    add_quick("join", [](const Json& args, CallContext&) -> Json {
        if (!args.is_object() || !args.contains("paths") || !args["paths"].is_array())
            throw invalid_args("paths", "join", "expected a list of strings");
        std::filesystem::path out;
        for (const auto& part : args["paths"]) {
            if (!part.is_string())
                throw invalid_args("paths", "join", "expected a list of strings");
            // The operator adds the separator itself, so "/a", "b" and "../c" build "/a/b/../c",
            // which normalises to "/a/c".
            out /= part.get<std::string>();
        }
        return out.lexically_normal().string();
    });
    add_quick("basename", [](const Json& args, CallContext&) -> Json {
        std::filesystem::path p(string_arg(args, "path", "basename"));
        // A trailing slash leaves no filename, so "/a/b/" is reduced to "/a/b" first and gives
        // "b".
        std::string name = (p.has_filename() ? p : p.parent_path()).filename().string();
        // The name must be longer than the suffix: ".mkv" taken from "film.mkv" leaves "film", but
        // a file named just ".mkv" keeps its name.
        if (auto ext = optional_string_arg(args, "ext", "basename");
            ext && name.size() > ext->size() && name.compare(name.size() - ext->size(), ext->size(), *ext) == 0)
            name.resize(name.size() - ext->size());
        return name;
    });
    add_quick("dirname", [](const Json& args, CallContext&) -> Json {
        std::filesystem::path p(string_arg(args, "path", "dirname"));
        return p.parent_path().string();
    });
}

} // namespace corvane::shell
