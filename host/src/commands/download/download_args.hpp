// The download commands' arguments, decoded from the call's JSON.
#pragma once

#include "channel/command_args.hpp"

#include <string>

namespace corvane {

// DownloadJob holds a reference to these, so they must stay alive and unchanged while it runs.
struct DownloadArgs {
    std::string url;
    std::string download_id;
    // Has to begin with a slash: DownloadJob::run rejects an empty or relative folder.
    std::string folder_path;
    std::string title;
};

DownloadArgs decode_download_content(const CallPayload& payload);
std::string decode_cancel_download(const CallPayload& payload);
std::string decode_delete_file(const CallPayload& payload);
std::string decode_open_file(const CallPayload& payload);
std::string decode_open_downloads_folder(const CallPayload& payload);

} // namespace corvane
