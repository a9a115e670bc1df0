/*
 * Turns the cause of a failed start, with the place and facts seen there, into a titled message in
 * Portuguese or English. The language comes first, chosen from the environment; startup_message
 * then takes the fixed texts of that language, picks a sentence and advice by cause, and fills the
 * marks in braces with paths and sizes. startup_message_text lays the finished message out as
 * plain lines. The tables are constant and nothing is kept between calls, so the result depends on
 * the arguments and, for the language, on the environment.
 */
#include "app/startup_message.hpp"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace corvane {

namespace {

using shell::StartupCause;

// The language part of a locale name ("pt_BR.UTF-8" → "pt").
std::string_view language_of(std::string_view locale) {
    // Without any of these separators find_first_of gives npos and substr keeps the whole name, so
    // a bare "en" passes through unchanged. A hyphen does not cut: "pt-BR" stays whole and matches
    // no known language.
    return locale.substr(0, locale.find_first_of("_.@"));
}

// Writes `out` only on a match, so a caller trying several names keeps its earlier value after a
// miss. The comparison is exact and case-sensitive, hence the region and encoding must be cut off
// first.
bool known_language(std::string_view language, StartupLanguage& out) {
    if (language == "pt")
        out = StartupLanguage::pt;
    else if (language == "en")
        out = StartupLanguage::en;
    else
        return false;
    return true;
}

// The fixed texts of one language. PT and EN fill it by position and every field is a const char*,
// so a field added or moved here must change in both tables alike; the compiler would not notice
// two swapped texts.
struct Words {
    const char* title;
    const char* close;
    const char* file;
    const char* folder;
    const char* data_folder;
    const char* advice;
    // Stands on a line of its own in the plain text, with the thrown text below it, unlike the
    // place and advice labels, which share a line with their content.
    const char* technical;
    // Moving the file away, with its companions named after it: {name}.
    const char* move_away;
};

const Words PT = {
    "Corvane Player — erro",
    "Fechar",
    "Arquivo:",
    "Pasta:",
    "Pasta dos dados:",
    "O que fazer:",
    "Detalhe técnico:",
    "Para começar com uma biblioteca nova, mova este arquivo (e {name}-wal e {name}-shm, se existirem) para "
    "outra pasta e abra o programa de novo. O programa nunca apaga este arquivo.",
};

const Words EN = {
    "Corvane Player — error",
    "Close",
    "File:",
    "Folder:",
    "Data folder:",
    "What to do:",
    "Technical detail:",
    "To start with a new library, move this file (with {name}-wal and {name}-shm, if they exist) to another "
    "folder and start the program again. The program never deletes it.",
};

// Holds pointers to string literals only, so it can be returned by value without any lifetime
// concern.
struct CauseWords {
    const char* sentence;
    // Said before moving the file away; for a cause not about the file, the whole advice.
    const char* advice;
};

// Gives the general wording for a cause. The advice may still hold {disk}, {free} or {folder},
// which startup_message fills; the sentence is copied as it is, so a mark put there would reach
// the user unfilled.
CauseWords cause_words(StartupCause cause, StartupLanguage language) {
    const bool pt = language == StartupLanguage::pt;
    switch (cause) {
    case StartupCause::not_a_database:
        return pt ? CauseWords{"O arquivo da sua biblioteca está danificado ou não é um banco de dados do Corvane "
                               "Player.",
                               "Se tiver uma cópia de segurança dele, ponha-a no lugar."}
                  : CauseWords{"Your library's file is damaged or is not a Corvane Player database.",
                               "If you have a backup of it, put the backup in its place."};
    case StartupCause::unreadable:
        return pt ? CauseWords{"O arquivo da sua biblioteca não pode ser lido.",
                               "Verifique se o arquivo é seu e se você pode lê-lo e gravá-lo (por exemplo, chmod "
                               "600)."}
                  : CauseWords{"Your library's file cannot be read.",
                               "Check that the file is yours and that you may read and write it (for example, "
                               "chmod 600)."};
    case StartupCause::unwritable:
        return pt ? CauseWords{"O arquivo da sua biblioteca não pode ser gravado: nada do que você fizer seria "
                               "guardado.",
                               "Dê a si mesmo o direito de gravar nele (por exemplo, chmod 600) ou, se ele estiver "
                               "numa mídia somente leitura, copie a pasta para o seu disco."}
                  : CauseWords{"Your library's file cannot be written: nothing you do would be saved.",
                               "Give yourself the right to write it (for example, chmod 600) or, if it is on a "
                               "read-only medium, copy the folder to your disk."};
    // {disk} becomes the mount point when known, else the place itself, and {free} a rounded size,
    // as in "Free space on the disk mounted at /home (512 KiB free)". advice_for_facts replaces
    // this advice when the disk has run out of files rather than bytes.
    case StartupCause::disk_full:
        return pt ? CauseWords{"O disco onde fica a sua biblioteca está cheio: não há espaço para abri-la.",
                               "Libere espaço no disco montado em {disk} (restam {free} livres) e abra o programa de "
                               "novo."}
                  : CauseWords{"The disk that holds your library is full: there is no room to open it.",
                               "Free space on the disk mounted at {disk} ({free} free), then start the program "
                               "again."};
    // $USER is left for the user's own shell to expand when the command is pasted; only {folder}
    // is filled in here.
    case StartupCause::folder_unwritable:
        return pt ? CauseWords{"A pasta da sua biblioteca não pode ser gravada: Corvane Player não consegue salvar "
                               "nada nela.",
                               "Devolva a pasta a você, por exemplo com sudo chown \"$USER\" '{folder}' e chmod u+rwx "
                               "'{folder}', e abra o programa de novo."}
                  : CauseWords{"Your library's folder cannot be written: Corvane Player cannot save anything in it.",
                               "Give the folder back to yourself, for example with sudo chown \"$USER\" '{folder}' "
                               "and chmod u+rwx '{folder}', then start the program again."};
    case StartupCause::changed:
        return pt ? CauseWords{"O arquivo da sua biblioteca foi alterado por outro programa.",
                               "Se tiver uma cópia de segurança dele, ponha-a no lugar."}
                  : CauseWords{"Your library's file was changed by another program.",
                               "If you have a backup of it, put the backup in its place."};
    case StartupCause::newer:
        return pt ? CauseWords{"O arquivo da sua biblioteca foi criado por uma versão mais nova do Corvane Player.",
                               "Abra-o com essa versão mais nova."}
                  : CauseWords{"Your library's file was made by a newer version of Corvane Player.",
                               "Open it with that newer version."};
    case StartupCause::data_folder:
        return pt ? CauseWords{"A pasta de dados do Corvane Player não pode ser criada.",
                               "Tire do caminho o que estiver no lugar dessa pasta, ou verifique se você pode gravar "
                               "na pasta acima dela, e abra o programa de novo."}
                  : CauseWords{"Corvane Player's data folder cannot be created.",
                               "Move away whatever stands in that folder's place, or check that you may write in "
                               "the folder above it, then start the program again."};
    case StartupCause::no_data_folder:
        return pt ? CauseWords{"Não há onde guardar os dados: nem HOME nem XDG_CONFIG_HOME está definido.",
                               "Defina HOME (ou XDG_CONFIG_HOME) e abra o programa de novo."}
                  : CauseWords{"There is nowhere to keep the data: neither HOME nor XDG_CONFIG_HOME is set.",
                               "Set HOME (or XDG_CONFIG_HOME) and start the program again."};
    // Leaves the switch for the general text below, which also serves any cause added to the enum
    // without a case of its own. Its advice points at the technical detail, the only specific
    // information left.
    case StartupCause::other:
        break;
    }
    return pt ? CauseWords{"O Corvane Player não pôde ser iniciado.",
                           "Feche esta janela e tente de novo; se acontecer outra vez, o detalhe técnico abaixo diz "
                           "o que falhou."}
              : CauseWords{"Corvane Player could not start.",
                           "Close this window and try again; if it happens again, the technical detail below says "
                           "what failed."};
}

// The advice where what was seen at the place asks for another remedy.
const char* advice_for_facts(StartupCause cause, const shell::PlaceFacts& facts, bool pt) {
    // A disk can refuse new files while bytes are still free, so this text leaves out {free}: a
    // large number there would contradict the message.
    if (cause == StartupCause::disk_full && facts.no_free_files)
        return pt ? "Libere espaço no disco montado em {disk} (ele não tem mais lugar para arquivos novos) e abra o "
                    "programa de novo."
                  : "Free space on the disk mounted at {disk} (it has no room left for new files), then start the "
                    "program again.";
    // On Linux chown and chmod fail on an immutable folder even for root, so the usual advice for
    // this cause could not work until the flag is off.
    if (cause == StartupCause::folder_unwritable && facts.immutable)
        return pt ? "Tire da pasta a marca de imutável, com sudo chattr -i '{folder}', e abra o programa de novo."
                  : "Take the immutable flag off the folder with sudo chattr -i '{folder}', then start the program "
                    "again.";
    // Null means that the advice from cause_words stands.
    return nullptr;
}

// A size as people read it, rounded down: "512 KiB".
std::string room_text(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    // Stops at the last unit, so 2048 TiB is shown as "2048 TiB" instead of running past the
    // array. Each division drops the remainder: 1,572,864 bytes become 1536 KiB, then "1 MiB", and
    // the text never promises more room than there is.
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + " " + units[unit];
}

// The causes whose place is a folder; any other place is the database file.
bool about_a_folder(StartupCause cause) {
    return cause == StartupCause::data_folder || cause == StartupCause::folder_unwritable ||
           cause == StartupCause::disk_full;
}

// Decides whether the advice to move the file away is added. A cause missing here can still be
// labelled "File:", as `other` is when it has a place, but the user is then not told to set the
// library aside.
bool about_the_file(StartupCause cause) {
    switch (cause) {
    case StartupCause::not_a_database:
    case StartupCause::unreadable:
    case StartupCause::unwritable:
    case StartupCause::changed:
    case StartupCause::newer:
        return true;
    default:
        return false;
    }
}

// Replaces every occurrence of `mark`, as {name} stands twice in the move-away text. The search
// goes on after the inserted value, so a path that itself contains the mark is not expanded again
// and the loop ends.
std::string with(std::string text, std::string_view mark, const std::string& value) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

} // namespace

StartupLanguage startup_language(const EnvReader& env) {
    // Treats an unset variable like an empty one, so both fall through to the next in line. The
    // views point into what `env` returned, which must stay valid until this function returns.
    const auto value = [&env](const char* name) -> std::string_view {
        const char* text = env(name);
        return text ? text : "";
    };
    std::string_view locale = value("LC_ALL");
    if (locale.empty())
        locale = value("LC_MESSAGES");
    if (locale.empty())
        locale = value("LANG");
    StartupLanguage language = StartupLanguage::pt;
    // As gettext: the "C" locale asks for the program's own texts, whatever LANGUAGE says.
    if (!locale.empty() && locale != "C" && locale != "POSIX") {
        std::string_view list = value("LANGUAGE");
        // With LANG=en_US.UTF-8 and LANGUAGE=fr:pt_BR:en, "fr" is unknown and "pt_BR" is cut to
        // "pt", so Portuguese wins over the locale. Empty entries match nothing and are passed
        // over.
        while (!list.empty()) {
            const auto end = list.find(':');
            if (known_language(language_of(list.substr(0, end)), language))
                return language;
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        }
        if (known_language(language_of(locale), language))
            return language;
    }
    // Reached with no locale set, with "C" or "POSIX", or when neither the list nor the locale
    // names a known language.
    return StartupLanguage::pt;
}

StartupLanguage startup_language() {
    return startup_language([](const char* name) { return std::getenv(name); });
}

StartupMessage startup_message(const StartupFailure& failure, StartupLanguage language) {
    // Anything but pt takes the English texts, here and in cause_words, so a third language would
    // need both places changed.
    const Words& words = language == StartupLanguage::pt ? PT : EN;
    const auto cause = cause_words(failure.cause, language);
    StartupMessage message;
    message.title = words.title;
    message.close = words.close;
    message.sentence = cause.sentence;
    message.advice_label = words.advice;
    const char* advice = advice_for_facts(failure.cause, failure.facts, language == StartupLanguage::pt);
    message.advice = advice ? advice : cause.advice;
    const auto& disk = failure.facts.mount.empty() ? failure.place : failure.facts.mount;
    // The marks are filled for every cause; where the advice lacks one, the call changes nothing.
    message.advice = with(message.advice, "{disk}", disk.string());
    message.advice = with(message.advice, "{free}", room_text(failure.facts.free_bytes));
    message.advice = with(message.advice, "{folder}", failure.place.string());
    message.technical_label = words.technical;
    message.technical = failure.technical;
    if (!failure.place.empty()) {
        message.place = failure.place.string();
        message.place_label = about_a_folder(failure.cause) ? words.folder : words.file;
        // Added after the other marks are filled, so a file name is never searched for them. For
        // database.db it names database.db-wal and database.db-shm, SQLite's companion files,
        // which belong with the database and may hold its latest changes.
        if (about_the_file(failure.cause))
            message.advice += " " + with(words.move_away, "{name}", failure.place.filename().string());
    } else if (!failure.data_folder.empty() && failure.cause != StartupCause::no_data_folder) {
        // A fallback that shows where the data lives when the failure names no place. The advice
        // stays as it was, since nothing says that this folder is at fault.
        message.place = failure.data_folder.string();
        message.place_label = words.data_folder;
    }
    return message;
}

std::string startup_message_text(const StartupMessage& message) {
    std::string text = message.title + "\n" + message.sentence + "\n";
    // Label and place are set together or not at all, so testing the place is enough to drop the
    // whole line.
    if (!message.place.empty())
        text += message.place_label + " " + message.place + "\n";
    text += message.advice_label + " " + message.advice + "\n";
    text += message.technical_label + "\n" + message.technical + "\n";
    return text;
}

} // namespace corvane
