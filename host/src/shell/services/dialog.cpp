/*
 * Answers the page's open and save calls with a path chosen in a GTK native dialog, or with null
 * when the user cancels. show() sets up the chooser and returns at once, and the reply waits in a
 * PendingDialog until the response signal brings it to on_response(). A waiting answer file takes
 * the dialog's place. Both routes end in answer_with(), which refuses a path that is not UTF-8 and
 * admits other choices to picked_paths() before the page learns of them.
 */
#include "shell/services/dialog.hpp"

#include "core/handle.hpp"
#include "core/utf8.hpp"
#include "shell/services/picked_paths.hpp"
#include "shell/services/service_args.hpp"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace corvane::shell {

namespace {

// Keeps a call's reply and its chooser alive after show() has returned. The signal carries it as a
// raw pointer, and on_response() takes it back and frees it.
struct PendingDialog {
    Reply reply;
    // Released once the dialog has answered.
    GObjectPtr<GtkFileChooserNative> dialog;
};

// The user's choice becomes readable and writable for the file service.
void answer_with(Reply& reply, const Json& answer, GtkFileChooserAction action) {
    // Tested before anything is admitted, so a refused path gains no access.
    if (answer.is_string() && !utf8::is_valid(answer.get_ref<const std::string&>())) {
        reply.reject(CHOSEN_PATH_NOT_UTF8);
        return;
    }
    // A null answer means cancelled: nothing is admitted and the page gets null.
    if (answer.is_string()) {
        if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER)
            picked_paths().admit_folder(answer.get<std::string>());
        else
            picked_paths().admit_file(answer.get<std::string>());
    }
    reply.resolve(answer);
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        // An accepted choice without a local file name leaves the answer null, the same as a
        // cancel.
        if (GCharPtr file{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))})
            answer = std::string(file.get());
    }
    answer_with(pending->reply, answer, gtk_file_chooser_get_action(GTK_FILE_CHOOSER(native)));
}

void add_filters(GtkFileChooser* chooser, const Json& args, std::string_view command) {
    if (!args.contains("filters") || args["filters"].is_null())
        return;
    if (!args["filters"].is_array())
        throw invalid_args("filters", command, "expected a list of {name, extensions}");
    for (const auto& entry : args["filters"]) {
        if (!entry.is_object() || !entry.contains("extensions") || !entry["extensions"].is_array())
            throw invalid_args("filters", command, "expected a list of {name, extensions}");
        // The new filter starts with a floating reference, which the chooser takes over when the
        // filter is added.
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
        for (const auto& ext : entry["extensions"]) {
            if (!ext.is_string())
                continue;
            // GTK patterns are case-sensitive; "*.m3u" should also find "LIST.M3U".
            std::string pattern = "*.";
            // Letters become two-letter sets and the rest stays: "m3u" gives "*.[mM]3[uU]".
            for (char c : ext.get<std::string>()) {
                if (std::isalpha(static_cast<unsigned char>(c)))
                    pattern += std::string("[") + static_cast<char>(std::tolower(c)) +
                               static_cast<char>(std::toupper(c)) + "]";
                else
                    pattern += c;
            }
            // A lone "*" must match names without a dot as well, which "*.*" would not.
            gtk_file_filter_add_pattern(filter, ext.get<std::string>() == "*" ? "*" : pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Takes the reply by reference and moves it out only once the chooser is set up, so that an
// argument error thrown before then leaves the caller a reply to reject.
void show(GtkFileChooserAction action, const Json& args, Reply& reply, CallContext& ctx, std::string_view command) {
    if (auto answer = take_seam_answer()) {
        answer_with(reply, *answer, action);
        return;
    }
    const std::string title = optional_string_arg(args, "title", command).value_or("");
    GObjectPtr<GtkFileChooserNative> native(
        gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), ctx.window, action, nullptr, nullptr),
        adopt);
    auto* chooser = GTK_FILE_CHOOSER(native.get());
    add_filters(chooser, args, command);
    if (auto path = optional_string_arg(args, "defaultPath", command); path && !path->empty()) {
        std::filesystem::path p(*path);
        // "/music/list.m3u" opens the folder "/music" and suggests the name "list.m3u"; a bare
        // "list.m3u" sets the name alone. The other actions take the whole path as the folder.
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            if (p.has_parent_path())
                gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        } else {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        }
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // Taken before native is moved into the pending state, which leaves native empty.
    auto* dialog = GTK_NATIVE_DIALOG(native.get());
    auto pending = std::make_unique<PendingDialog>(PendingDialog{std::move(reply), std::move(native)});
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.release());
    gtk_native_dialog_set_modal(dialog, TRUE);
    gtk_native_dialog_show(dialog);
}

} // namespace

std::optional<Json> take_seam_answer() {
    const char* file = std::getenv(DIALOG_ANSWER_ENV);
    if (!file || !*file)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // An answer written with a closing newline still names the same path; a file of line breaks
    // alone counts as cancelled.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? Json(nullptr) : Json(text);
}

DialogService::DialogService() : TableService("dialog") {
    add_main("open", [](const Json& args, Reply reply, CallContext& ctx) {
        try {
            if (bool_arg(args, "multiple", "open", false))
                throw invalid_args("multiple", "open", "only a single selection is offered");
            const bool folder = bool_arg(args, "directory", "open", false);
            show(folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, args, reply, ctx,
                 "open");
        } catch (const std::exception& e) {
            reply.reject(e.what());
        }
    });
    add_main("save", [](const Json& args, Reply reply, CallContext& ctx) {
        try {
            show(GTK_FILE_CHOOSER_ACTION_SAVE, args, reply, ctx, "save");
        } catch (const std::exception& e) {
            reply.reject(e.what());
        }
    });
}

} // namespace corvane::shell
