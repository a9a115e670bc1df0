// The small commands around downloads: cancel, delete, default folder, open.
#pragma once

#include "commands/download/download_places.hpp"

#include <string>

namespace corvane::download {

// Sets the cancel flag of a running download; an unknown id changes nothing.
void cancel_download(const std::string& download_id);

// Removes a downloaded file (never a folder). Throws CommandError("Erro ao
// excluir arquivo: …"), or "forbidden path: …" for a file the host did not save.
void delete_file(const DownloadPlaces& places, const std::string& file_path);

// The default downloads folder as the page may use it. The channel carries
// text, and a name that is not UTF-8 would reach the page with U+FFFD in
// place of its bytes, another folder: it is refused with
// DOWNLOADS_FOLDER_NOT_UTF8 instead.
std::string default_downloads_folder(const DownloadPlaces& places);

// Opens a downloaded regular media file with the default application of its type.
void open_file(const DownloadPlaces& places, const std::string& file_path);

// Shows a folder in the default file manager; empty or missing paths answer
// without launching anything.
void open_downloads_folder(const std::string& folder_path);

} // namespace corvane::download
