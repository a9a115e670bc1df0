#include "commands/download/install.hpp"

#include "commands/download/download_job.hpp"
#include "commands/download/file_commands.hpp"

namespace corvane {

void install_download_commands(CommandBodies& bodies) {
    bodies.download_content = [](const DownloadArgs& args, EventSink& events) {
        return download::download_content(args, events);
    };
    bodies.cancel_download = [](const std::string& download_id) {
        download::cancel_download(download_id);
        return Json(nullptr);
    };
    bodies.delete_file = [](const std::string& file_path) {
        download::delete_file(file_path);
        return Json(nullptr);
    };
    bodies.get_downloads_folder = [] { return Json(download::default_downloads_folder().string()); };
    bodies.open_file = [](const std::string& file_path) {
        download::open_file(file_path);
        return Json(nullptr);
    };
    bodies.open_downloads_folder = [](const std::string& folder_path) {
        download::open_downloads_folder(folder_path);
        return Json(nullptr);
    };
}

} // namespace corvane
