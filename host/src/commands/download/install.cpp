/*
 * Registers the download commands, tying each name to its decoder, the thread it runs on and a
 * small lambda that calls the function doing the work. Lambdas that need `places` hold their own
 * copy, because the argument may be a temporary that ends with this call. Failures leave as
 * exceptions, so a null answer means the function returned normally.
 */
#include "commands/download/install.hpp"

#include "commands/download/download_job.hpp"
#include "commands/download/file_commands.hpp"

namespace corvane {

void install_download_commands(CommandTable& table, const download::DownloadPlaces& places) {
    // A download lasts as long as the film: it never holds a pool worker.
    table.add(command("download_content", RunsOn::own_thread, decode_download_content,
                      [places](const DownloadArgs& args, EventSink& events) {
                          download::DownloadOptions options;
                          options.places = places;
                          return Json(download::run_download(args, events, options));
                      }));
    // Runs beside the download's own thread and only sets its flag, so the answer may come before
    // the download has stopped.
    table.add(command("cancel_download", RunsOn::pool, decode_cancel_download, [](const std::string& download_id) {
        download::cancel_download(download_id);
        return Json(nullptr);
    }));
    table.add(command("delete_file", RunsOn::pool, decode_delete_file, [places](const std::string& file_path) {
        download::delete_file(places, file_path);
        return Json(nullptr);
    }));
    table.add(command("get_downloads_folder", RunsOn::pool,
                      [places] { return Json(download::default_downloads_folder(places)); }));
    table.add(command("open_file", RunsOn::pool, decode_open_file, [places](const std::string& file_path) {
        download::open_file(places, file_path);
        return Json(nullptr);
    }));
    // Null is also the answer for an empty or missing folder, where nothing opens.
    table.add(command("open_downloads_folder", RunsOn::pool, decode_open_downloads_folder,
                      [](const std::string& folder_path) {
                          download::open_downloads_folder(folder_path);
                          return Json(nullptr);
                      }));
}

} // namespace corvane
