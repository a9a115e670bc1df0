// The "dialog" host service: GTK native open and save file choosers.
#pragma once

#include "shell/host_service.hpp"

#include <optional>
#include <string>

namespace corvane::shell {

// Test seam: when CORVANE_DIALOG_ANSWER_FILE names an existing file, its
// content answers the next dialog (empty = cancelled) and the file is removed.
inline constexpr const char* DIALOG_ANSWER_ENV = "CORVANE_DIALOG_ANSWER_FILE";

// A choice whose path is not UTF-8 is refused with this: the channel carries
// text, and the page would get another path, U+FFFD in place of its bytes.
inline constexpr const char* CHOSEN_PATH_NOT_UTF8 =
    "O caminho escolhido tem um nome que não é texto UTF-8 válido e não pode ser usado: escolha outro";

// The seam's answer: nothing when no answer file waits; null for cancel.
std::optional<Json> take_seam_answer();

class DialogService : public TableService {
public:
    DialogService();
};

} // namespace corvane::shell
