// How a failed start ends: status 101, a message saying what is wrong, where and what to do, whatever threw,
// the same on standard error and in the window, in the user's language.
#include "app/startup_guard.hpp"
#include "app/startup_message.hpp"
#include "core/json.hpp"
#include "shell/host_service.hpp"

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using corvane::StartupLanguage;
using corvane::shell::StartupCause;
using corvane::shell::StartupError;

// Drives guarded_start through failures of four kinds, then a start that succeeds, a notice that
// itself throws, and exhausted memory. The first four must end with the same status and the same
// message, differing in the technical detail alone.
TEST(GuardedStart, EveryFailureEndsWith101AndItsText) {
    struct Case {
        const char* what;
        // The start to be guarded; each one in this table throws instead of returning a status.
        std::function<int()> start;
        // The last line expected. The text of a StartupError is used as it is, while anything else
        // gets "error while running application: " in front, and a thrown value that is no
        // std::exception is called an unknown failure.
        std::string technical;
    };
    const Case cases[] = {
        {"our start-up error", []() -> int { throw StartupError("Failed to setup app: no view"); },
         "Failed to setup app: no view"},
        {"a library's exception",
         [] { return static_cast<int>(corvane::Json::parse("[1]").at(0).get<std::string>().size()); },
         "error while running application: [json.exception.type_error.302] type must be string, but is number"},
        {"a file-system error", [] { return static_cast<int>(std::filesystem::file_size("/nonexistent/corvane")); },
         "error while running application: filesystem error: cannot get file size: No such file or directory "
         "[/nonexistent/corvane]"},
        {"something not an exception", []() -> int { throw 7; }, "error while running application: unknown failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stream for each row, so the whole output can be compared and not just searched.
        std::ostringstream err;
        std::vector<std::string> shown;
        // The user is shown the same message, once it is out on standard error.
        const auto notice = [&](const corvane::StartupMessage& message) {
            // Keeps what standard error held at the moment of the call next to the message handed
            // over. A notice that came too early would record an empty or partial left half.
            shown.push_back(err.str() + "|" + corvane::startup_message_text(message));
        };
        EXPECT_EQ(corvane::guarded_start(c.start, err, notice, StartupLanguage::en, "/home/u/.config/com.halbryn.dev"),
                  101);
        // These failures name no place of their own, so the message falls back on the data folder
        // passed to guarded_start.
        EXPECT_EQ(err.str(), "Corvane Player — error\n"
                             "Corvane Player could not start.\n"
                             "Data folder: /home/u/.config/com.halbryn.dev\n"
                             "What to do: Close this window and try again; if it happens again, the technical "
                             "detail below says what failed.\n"
                             "Technical detail:\n" +
                                 c.technical + "\n");
        // One comparison settles three things: the notice was called once, the full text was
        // already written by then, and the message it received reads the same as that text.
        EXPECT_EQ(shown, std::vector<std::string>{err.str() + "|" + err.str()});
    }
    std::ostringstream err;
    bool shown = false;
    // A start that returns normally passes its own status through, with nothing written and no
    // notice.
    EXPECT_EQ(corvane::guarded_start([] { return 0; }, err, [&](const corvane::StartupMessage&) { shown = true; }), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(shown);
    // A notice that fails leaves the status and the text as they were.
    EXPECT_EQ(corvane::guarded_start([]() -> int { throw 7; }, err,
                                     [](const corvane::StartupMessage&) { throw std::runtime_error("no display"); }),
              101);
    // No language is passed in the call above, so only the technical line is looked for, as it is
    // not translated. The newlines on both sides make sure it stands as a line of its own.
    EXPECT_NE(err.str().find("\nerror while running application: unknown failure\n"), std::string::npos) << err.str();
    // Exhausted memory is left to abort the process.
    EXPECT_THROW(corvane::guarded_start([]() -> int { throw std::bad_alloc(); }, err), std::bad_alloc);
}

// Follows one failure from the thrown error to the complete Portuguese text, with both the
// language and the place worked out along the way instead of being given by hand.
TEST(GuardedStart, ADamagedDatabaseIsNamedWithWhatToDoInPortugueseByDefault) {
    std::ostringstream err;
    // The notice is left empty, which guarded_start has to accept, and the language comes from a
    // reader that finds no variable set, which gives Portuguese.
    const auto status = corvane::guarded_start(
        []() -> int {
            // The cause selects the sentence and the advice, and the path becomes the place shown.
            // The data folder is passed as well but does not appear, because the error's own place
            // comes first.
            throw StartupError("error while running application: failed to initialize plugin `sql`: error returned "
                               "from database: (code: 26) file is not a database",
                               StartupCause::not_a_database, "/home/u/.config/com.halbryn.dev/database.db");
        },
        err, {}, corvane::startup_language([](const char*) -> const char* { return nullptr; }),
        "/home/u/.config/com.halbryn.dev");
    EXPECT_EQ(status, 101);
    // The technical detail stays in English under its Portuguese label, exactly as it was thrown.
    EXPECT_EQ(err.str(), "Corvane Player — erro\n"
                         "O arquivo da sua biblioteca está danificado ou não é um banco de dados do Corvane Player.\n"
                         "Arquivo: /home/u/.config/com.halbryn.dev/database.db\n"
                         "O que fazer: Se tiver uma cópia de segurança dele, ponha-a no lugar. Para começar com uma "
                         "biblioteca nova, mova este arquivo (e database.db-wal e database.db-shm, se existirem) para "
                         "outra pasta e abra o programa de novo. O programa nunca apaga este arquivo.\n"
                         "Detalhe técnico:\n"
                         "error while running application: failed to initialize plugin `sql`: error returned from "
                         "database: (code: 26) file is not a database\n");
}

// Builds the message for each row in both languages, so 11 rows give 22 messages, and checks every
// visible part. The advice is checked here only for being present and for the promise to keep the
// file; its wording is compared in other tests.
TEST(StartupMessage, EachCauseSaysWhatIsWrongInTheChosenLanguage) {
    struct Case {
        StartupCause cause;
        // The place the failure itself names; empty when it names none.
        const char* place;
        const char* pt_sentence;
        const char* en_sentence;
        // The label before the place in each language; none without a place.
        const char* pt_label;
        const char* en_label;
        // The place shown: the cause's own, else the data folder.
        const char* shown;
    };
    // The two places the rows draw on. The label follows from which one is used: the database is
    // shown as a file and the folder as a folder, while a folder used only as a fallback is
    // labelled as the data folder.
    const char* db = "/p/com.halbryn.dev/database.db";
    const char* folder = "/p/com.halbryn.dev";
    const Case cases[] = {
        {StartupCause::not_a_database, db,
         "O arquivo da sua biblioteca está danificado ou não é um banco de dados do Corvane Player.",
         "Your library's file is damaged or is not a Corvane Player database.", "Arquivo:", "File:", db},
        {StartupCause::unreadable, db, "O arquivo da sua biblioteca não pode ser lido.",
         "Your library's file cannot be read.", "Arquivo:", "File:", db},
        {StartupCause::unwritable, db,
         "O arquivo da sua biblioteca não pode ser gravado: nada do que você fizer seria guardado.",
         "Your library's file cannot be written: nothing you do would be saved.", "Arquivo:", "File:", db},
        {StartupCause::changed, db, "O arquivo da sua biblioteca foi alterado por outro programa.",
         "Your library's file was changed by another program.", "Arquivo:", "File:", db},
        {StartupCause::newer, db, "O arquivo da sua biblioteca foi criado por uma versão mais nova do Corvane Player.",
         "Your library's file was made by a newer version of Corvane Player.", "Arquivo:", "File:", db},
        {StartupCause::disk_full, folder, "O disco onde fica a sua biblioteca está cheio: não há espaço para abri-la.",
         "The disk that holds your library is full: there is no room to open it.", "Pasta:", "Folder:", folder},
        {StartupCause::folder_unwritable, folder,
         "A pasta da sua biblioteca não pode ser gravada: Corvane Player não consegue salvar nada nela.",
         "Your library's folder cannot be written: Corvane Player cannot save anything in it.",
         "Pasta:", "Folder:", folder},
        {StartupCause::data_folder, folder, "A pasta de dados do Corvane Player não pode ser criada.",
         "Corvane Player's data folder cannot be created.", "Pasta:", "Folder:", folder},
        {StartupCause::no_data_folder, "", "Não há onde guardar os dados: nem HOME nem XDG_CONFIG_HOME está definido.",
         "There is nowhere to keep the data: neither HOME nor XDG_CONFIG_HOME is set.", "", "", ""},
        // A failure of the database without a sentence of its own names the file as a file.
        {StartupCause::other, db, "O Corvane Player não pôde ser iniciado.", "Corvane Player could not start.",
         "Arquivo:", "File:", db},
        {StartupCause::other, "", "O Corvane Player não pôde ser iniciado.", "Corvane Player could not start.",
         "Pasta dos dados:", "Data folder:", folder},
    };
    for (const auto& c : cases) {
        for (const auto language : {StartupLanguage::pt, StartupLanguage::en}) {
            const bool pt = language == StartupLanguage::pt;
            // The place is part of the trace because the two rows for StartupCause::other share a
            // sentence and could not be told apart without it.
            SCOPED_TRACE(std::string(pt ? c.pt_sentence : c.en_sentence) + " " + c.place);
            corvane::StartupFailure failure{"the technical line", c.cause, c.place, {}, {}};
            // Set for every row, including the one for no_data_folder, which must still show
            // neither label nor place. For the row with StartupCause::other and no place, this is
            // the path that appears.
            failure.data_folder = folder;
            const auto m = corvane::startup_message(failure, language);
            EXPECT_EQ(m.title, pt ? "Corvane Player — erro" : "Corvane Player — error");
            EXPECT_EQ(m.close, pt ? "Fechar" : "Close");
            EXPECT_EQ(m.sentence, pt ? c.pt_sentence : c.en_sentence);
            EXPECT_EQ(m.place_label, pt ? c.pt_label : c.en_label);
            EXPECT_EQ(m.place, c.shown);
            EXPECT_EQ(m.technical, "the technical line");
            // Every case about the file says how to start afresh, and that the program keeps the file.
            const bool about_file = std::strcmp(c.place, db) == 0 && c.cause != StartupCause::other;
            const char* kept = pt ? "O programa nunca apaga este arquivo." : "The program never deletes it.";
            // Works in both directions: the sentence has to be there for the rows about the file
            // and has to be missing from the rest.
            EXPECT_EQ(m.advice.find(kept) != std::string::npos, about_file) << m.advice;
            // Even a cause without a place, such as no_data_folder, has to tell the user what to
            // do.
            EXPECT_FALSE(m.advice.empty());
        }
    }
}

// Checks how the facts gathered about a place change the advice for the same cause: a full disk is
// described by its mount point and what is left on it, an unwritable folder by the command that
// would open it again.
TEST(StartupMessage, AFullDiskOrAnUnwritableFolderIsToldWhatWasSeenThere) {
    using corvane::shell::PlaceFacts;
    struct Case {
        StartupCause cause;
        // In the order used below: the mount point, the free bytes, whether the disk has no room
        // for new files, and whether the folder carries the immutable flag.
        PlaceFacts facts;
        const char* pt_advice;
        const char* en_advice;
    };
    // Free space is written in a readable unit: 12288 bytes are 12 times 1024 and read "12 KiB",
    // while 0 reads "0 bytes". When the disk has no room for new files, that is said instead of
    // the free space, even though the count is not zero. With the immutable flag set, the advice
    // is chattr and not chown and chmod.
    const Case cases[] = {
        {StartupCause::disk_full, PlaceFacts{"/media/disk", 12288, false, false},
         "Libere espaço no disco montado em /media/disk (restam 12 KiB livres) e abra o programa de novo.",
         "Free space on the disk mounted at /media/disk (12 KiB free), then start the program again."},
        {StartupCause::disk_full, PlaceFacts{"/", 0, false, false},
         "Libere espaço no disco montado em / (restam 0 bytes livres) e abra o programa de novo.",
         "Free space on the disk mounted at / (0 bytes free), then start the program again."},
        {StartupCause::disk_full, PlaceFacts{"/home", 5u << 30, true, false},
         "Libere espaço no disco montado em /home (ele não tem mais lugar para arquivos novos) e abra o programa de "
         "novo.",
         "Free space on the disk mounted at /home (it has no room left for new files), then start the program again."},
        {StartupCause::folder_unwritable, PlaceFacts{},
         "Devolva a pasta a você, por exemplo com sudo chown \"$USER\" '/home/u/my data' e chmod u+rwx '/home/u/my "
         "data', e abra o programa de novo.",
         "Give the folder back to yourself, for example with sudo chown \"$USER\" '/home/u/my data' and chmod u+rwx "
         "'/home/u/my data', then start the program again."},
        {StartupCause::folder_unwritable, PlaceFacts{{}, 0, false, true},
         "Tire da pasta a marca de imutável, com sudo chattr -i '/home/u/my data', e abra o programa de novo.",
         "Take the immutable flag off the folder with sudo chattr -i '/home/u/my data', then start the program again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en_advice);
        // The path has a space in it on purpose: the advice contains commands to paste into a
        // shell, and without the quotes the path would split into two arguments. The disk rows get
        // the same path, yet their advice names the mount point from the facts.
        corvane::StartupFailure failure{"tech", c.cause, "/home/u/my data", c.facts, {}};
        EXPECT_EQ(corvane::startup_message(failure, StartupLanguage::pt).advice, c.pt_advice);
        EXPECT_EQ(corvane::startup_message(failure, StartupLanguage::en).advice, c.en_advice);
    }
}

// Checks the order in which the locale variables are consulted, and that Portuguese is the answer
// whenever none of them leads to a language the program has.
TEST(StartupLanguage, FollowsTheUsersLocaleAsGettextDoes) {
    using Env = std::map<std::string, std::string>;
    // In the row with LANGUAGE "de:en_US:pt", de has no texts and is skipped, en_US matches
    // English, and neither the later pt nor LANG's pt_BR is reached. With "fr:de" nothing matches,
    // so LANG decides. A plain "C", or no locale at all, makes LANGUAGE count for nothing, but
    // "C.UTF-8" does not.
    const struct {
        // The variables that are set; a name that is not in the map counts as unset.
        Env env;
        StartupLanguage language;
    } cases[] = {
        {{}, StartupLanguage::pt},
        {{{"LANG", "en_GB.UTF-8"}}, StartupLanguage::en},
        {{{"LANG", "pt_BR.UTF-8"}}, StartupLanguage::pt},
        {{{"LANG", "pt_PT@euro"}}, StartupLanguage::pt},
        // A language the program has no texts in: the interface's default.
        {{{"LANG", "de_DE.UTF-8"}}, StartupLanguage::pt},
        {{{"LANG", "C.UTF-8"}}, StartupLanguage::pt},
        // LC_ALL before LC_MESSAGES before LANG.
        {{{"LANG", "pt_BR.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, StartupLanguage::en},
        {{{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, StartupLanguage::pt},
        // LANGUAGE's first language the program has, before the locale's own.
        {{{"LANG", "pt_BR.UTF-8"}, {"LANGUAGE", "de:en_US:pt"}}, StartupLanguage::en},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}, StartupLanguage::en},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de"}}, StartupLanguage::en},
        // The "C" locale asks for the program's own texts whatever LANGUAGE says.
        {{{"LC_ALL", "C"}, {"LANGUAGE", "en"}}, StartupLanguage::pt},
        {{{"LANGUAGE", "en"}}, StartupLanguage::pt},
    };
    for (const auto& c : cases) {
        // Rows have no name, so the settings themselves label a failure; for the empty environment
        // the label is blank.
        std::string shown;
        for (const auto& [name, value] : c.env)
            shown += name + "=" + value + " ";
        SCOPED_TRACE(shown);
        // Takes the place of the process environment, so the result does not depend on the locale
        // of the machine running the test. An unset variable gives a null pointer, and a set one
        // points into the row's own string, which stays put for as long as the reader is used.
        const auto read = [&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(corvane::startup_language(read), c.language);
    }
}

} // namespace
