#include "app/startup_notice.hpp"

#include "shell/paths.hpp"

#include <gtk/gtk.h>

namespace corvane {

void show_startup_failure(const std::string& reason) {
    // Started from a desktop entry nobody reads standard error; without a
    // display (a service, a test run) it is all there is.
    if (!gtk_init_check(nullptr, nullptr))
        return;
    const auto paths = shell::AppPaths::from_environment();
    const std::string details =
        "Motivo: " + reason + "\n\nPasta dos dados: " +
        (paths ? paths->config_dir.string() : std::string("nenhuma (nem HOME nem XDG_CONFIG_HOME definidos)"));
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                               "O Corvane Player não pôde ser iniciado.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", details.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Corvane Player — erro");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Fechar", GTK_RESPONSE_CLOSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    // The button, Escape or the window's own close: each ends the wait.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration();
}

} // namespace corvane
