// The fixed texts the download commands send over the command channel.
#pragma once

namespace corvane::download {

// One text names the event on both sides of the channel, so changing it here alone would leave a
// listener waiting on the old name.
inline constexpr const char* PROGRESS_EVENT = "download-progress";

// DownloadRows describes its rows as marked "downloading" or "completed", so these spellings have
// to stay in step with the table's.
inline constexpr const char* STATUS_DOWNLOADING = "downloading";
inline constexpr const char* STATUS_COMPLETED = "completed";
inline constexpr const char* STATUS_FAILED = "failed";
inline constexpr const char* STATUS_CANCELLED = "cancelled";

inline constexpr const char* POISONED_LOCK = "poisoned lock: another task failed inside";
inline constexpr const char* DOWNLOAD_CANCELLED = "Download cancelado";
inline constexpr const char* RECEIVE_ERROR_PREFIX = "Erro ao receber dados: ";
// delete_file appends system_error_text, so errno 2 on Linux reads "Erro ao excluir arquivo: No
// such file or directory (os error 2)".
inline constexpr const char* DELETE_ERROR_PREFIX = "Erro ao excluir arquivo: ";
inline constexpr const char* FORBIDDEN_PATH_PREFIX = "forbidden path: ";
// Thrown whole, without the folder's name: those bytes are not UTF-8, so the channel could not
// carry them as text.
inline constexpr const char* DOWNLOADS_FOLDER_NOT_UTF8 =
    "A pasta de downloads tem um nome que não é texto UTF-8 válido e não pode ser usada: escolha outra pasta para os "
    "downloads";
inline constexpr const char* DOWNLOAD_FOLDER_REFUSED_PREFIX = "Pasta não permitida para downloads: ";
// The suffixes open with a space so that each can follow a path directly.
inline constexpr const char* SYSTEM_FOLDER_SUFFIX = " (pasta do sistema)";
inline constexpr const char* HIDDEN_FOLDER_SUFFIX = " (pasta oculta)";
inline constexpr const char* OWN_FOLDER_SUFFIX = " (pasta do próprio programa)";
// The reason a row gets when the program ended during its download.
inline constexpr const char* INTERRUPTED_REASON = "Download interrompido: o programa foi encerrado antes do fim";
// A download the host's record of its files cannot take: what is in the way, and where.
inline constexpr const char* RECORD_UNUSABLE_PREFIX = "Não foi possível usar o registro de downloads: ";
inline constexpr const char* RECORD_IS_FOLDER_SUFFIX = " é uma pasta, não um arquivo";
inline constexpr const char* RECORD_IS_LINK_SUFFIX = " é um link simbólico, não um arquivo";
inline constexpr const char* RECORD_IS_NOT_FILE_SUFFIX = " não é um arquivo comum";
// open_file appends the path as the page gave it, not the one it resolved. A folder named "x.mp4"
// gets this text too, because only regular files pass.
inline constexpr const char* UNSUPPORTED_FILE_PREFIX = "Tipo de arquivo não suportado: ";

inline constexpr const char* HTTP_401 = "Acesso negado (401 Unauthorized) — verifique se o stream requer autenticação";
inline constexpr const char* HTTP_403 = "Acesso proibido (403 Forbidden) — o servidor bloqueou o download";
inline constexpr const char* HTTP_404 = "Stream não encontrado (404) — o link pode ter expirado";
inline constexpr const char* HTTP_429 = "Muitas requisições (429) — aguarde antes de tentar novamente";
// status_message puts the number between the two halves, so 503 gives "Servidor indisponível (503)
// — tente novamente em breve".
inline constexpr const char* HTTP_UNAVAILABLE_PREFIX = "Servidor indisponível (";
inline constexpr const char* HTTP_UNAVAILABLE_SUFFIX = ") — tente novamente em breve";
inline constexpr const char* HTTP_OTHER_PREFIX = "Erro HTTP ";
inline constexpr const char* HTTP_OTHER_SEPARATOR = " — ";
// Stands in for the reason phrase when a status has none, so the text never ends at the dash.
inline constexpr const char* UNKNOWN_REASON = "erro desconhecido";

// Sent on every request; some IPTV servers refuse clients that are not browsers.
inline constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
// Holds the header's name and value in one string, whereas USER_AGENT is the value alone.
inline constexpr const char* ACCEPT_HEADER = "Accept: video/mp4,video/*,*/*";
inline constexpr const char* ACCEPT_LANGUAGE_HEADER = "Accept-Language: pt-BR,pt;q=0.9,en;q=0.8";

// Has no dot, like the extensions cut from addresses, so whoever joins it to a base name adds one.
inline constexpr const char* DEFAULT_EXTENSION = "mp4";

} // namespace corvane::download
