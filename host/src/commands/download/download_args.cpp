/*
 * Turns each download command's payload into the plain strings its body takes. Each decoder gives
 * its reader the command's name for the rejection text, so a bad filePath sent to delete_file is
 * reported under both names.
 */
#include "commands/download/download_args.hpp"

namespace corvane {

DownloadArgs decode_download_content(const CallPayload& payload) {
    ArgumentReader in("download_content", payload);
    DownloadArgs args;
    // The first failure throws, so when url and title are both bad only url is reported.
    args.url = in.string("url");
    args.download_id = in.string("downloadId");
    args.folder_path = in.string("folderPath");
    args.title = in.string("title");
    return args;
}

std::string decode_cancel_download(const CallPayload& payload) {
    return ArgumentReader("cancel_download", payload).string("downloadId");
}

std::string decode_delete_file(const CallPayload& payload) {
    return ArgumentReader("delete_file", payload).string("filePath");
}

std::string decode_open_file(const CallPayload& payload) {
    return ArgumentReader("open_file", payload).string("filePath");
}

std::string decode_open_downloads_folder(const CallPayload& payload) {
    return ArgumentReader("open_downloads_folder", payload).string("folderPath");
}

} // namespace corvane
