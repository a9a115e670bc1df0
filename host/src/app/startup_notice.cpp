#include "app/startup_notice.hpp"

#include <string>

#include <gtk/gtk.h>

namespace corvane {

namespace {

// One paragraph of the window. Paths and the technical line have no blanks
// to break at, so any character may end a line.
void add_paragraph(GtkWidget* box, const char* format, const std::string& first, const std::string& second = {}) {
    gchar* markup = g_markup_printf_escaped(format, first.c_str(), second.c_str());
    GtkWidget* paragraph = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(paragraph), markup);
    g_free(markup);
    gtk_label_set_line_wrap(GTK_LABEL(paragraph), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(paragraph), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(paragraph), 64);
    gtk_label_set_xalign(GTK_LABEL(paragraph), 0);
    gtk_box_pack_start(GTK_BOX(box), paragraph, FALSE, FALSE, 0);
}

} // namespace

void show_startup_failure(const StartupMessage& message) {
    // Started from a desktop entry nobody reads standard error; without a
    // display (a service, a test run) it is all there is.
    if (!gtk_init_check(nullptr, nullptr))
        return;
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 18);
    add_paragraph(box, "<span weight='bold' size='larger'>%s</span>%s", message.sentence);
    if (!message.place.empty())
        add_paragraph(box, "<b>%s</b> %s", message.place_label, message.place);
    add_paragraph(box, "<b>%s</b> %s", message.advice_label, message.advice);
    add_paragraph(box, "<b>%s</b>\n<small>%s</small>", message.technical_label, message.technical);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);

    GtkWidget* close = gtk_dialog_add_button(GTK_DIALOG(dialog), message.close.c_str(), GTK_RESPONSE_CLOSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    gtk_widget_show_all(dialog);
    // Enter presses the button, Escape closes the dialog, and so does the
    // window's own close: each ends the wait.
    gtk_widget_grab_focus(close);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration();
}

} // namespace corvane
