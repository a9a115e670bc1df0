// The small commands around downloads: cancel, delete, default folder, open.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::download {

// Sets the cancel flag of a running download; an unknown id changes nothing.
void cancel_download(const std::string& download_id);

// Removes a file (never a folder). Throws CommandError("Erro ao excluir arquivo: …").
void delete_file(const std::string& file_path);

// XDG_DOWNLOAD_DIR (environment, then user-dirs.dirs), else ~/Downloads.
std::filesystem::path default_downloads_folder();

// Opens a regular media file with the default application of its type.
void open_file(const std::string& file_path);

// Shows a folder in the default file manager; empty or missing paths answer
// without launching anything.
void open_downloads_folder(const std::string& folder_path);

} // namespace corvane::download
