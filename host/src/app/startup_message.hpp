// What a failed start tells the user, in the window and on standard error alike.
#pragma once

#include "shell/host_service.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace corvane {

// The languages the message is written in; the interface's default first.
enum class StartupLanguage { pt, en };

// Reads the environment as gettext does: LANGUAGE's first language we have,
// unless the messages locale (LC_ALL, else LC_MESSAGES, else LANG) is "C" or
// "POSIX"; then that locale's language; the interface's default otherwise.
using EnvReader = std::function<const char*(const char* name)>;
StartupLanguage startup_language(const EnvReader& env);
StartupLanguage startup_language();

// Why the start stopped, as start-up knows it.
struct StartupFailure {
    // The technical line: the text that was thrown.
    std::string technical;
    shell::StartupCause cause = shell::StartupCause::other;
    // The file or folder the cause is about, when there is one.
    std::filesystem::path place;
    // What was seen at the place (a full disk's mount point and room).
    shell::PlaceFacts facts;
    // Named when the cause names no place of its own, where known.
    std::filesystem::path data_folder;
};

struct StartupMessage {
    std::string title;
    // One plain sentence of what is wrong.
    std::string sentence;
    // "File:", "Folder:" or "Data folder:" and the path; both empty when there is none.
    std::string place_label;
    std::string place;
    std::string advice_label;
    // What the user can do.
    std::string advice;
    std::string technical_label;
    std::string technical;
    std::string close;
};

StartupMessage startup_message(const StartupFailure& failure, StartupLanguage language);

// The message as lines for standard error, in the window's order, the
// technical line alone on the last one.
std::string startup_message_text(const StartupMessage& message);

} // namespace corvane
