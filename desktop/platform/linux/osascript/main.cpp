// osascript -e 'POSIX path of (choose folder with prompt "PROMPT")'
// Shows a folder chooser titled with the prompt. A chosen folder is printed as a POSIX path with a
// trailing "/" and a line feed (exit 0); a cancel is reported on stderr the way the macOS tool
// reports it (exit 1). Any other script, or no display, is a one-line error and exit 1.
#include "script.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <optional>
#include <string>

namespace {

int fail(const char* message)
{
    std::fprintf(stderr, "osascript: %s\n", message);
    return 1;
}

// GTK tells every dialog without a parent window that this is discouraged; ours has none by
// nature, and the note would end up in the caller's error text.
void drop_message_cb(const gchar*, GLogLevelFlags, const gchar*, gpointer) { }

// The chosen folder (empty if it has no local path), or nothing when the user cancelled or
// closed the chooser.
std::optional<std::string> choose_folder(const std::string& prompt)
{
    GtkWidget* dialog = gtk_file_chooser_dialog_new(prompt.c_str(), nullptr,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL, "_Choose",
        GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());

    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        g_autofree gchar* path = gtk_file_chooser_get_filename(chooser);
        chosen = path ? path : "";
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "-e") != 0)
        return fail("usage: osascript -e SCRIPT");
    auto prompt = quorvin::chooser_tool::choose_folder_prompt(argv[2]);
    if (!prompt)
        return fail("only the script POSIX path of (choose folder with prompt \"...\") is understood");
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open display");
    g_log_set_handler("Gtk", G_LOG_LEVEL_MESSAGE, drop_message_cb, nullptr);

    auto folder = choose_folder(*prompt);
    if (!folder) {
        std::fputs("execution error: User canceled. (-128)\n", stderr);
        return 1;
    }
    if (folder->empty())
        return fail("the chosen folder has no local path");
    if (!folder->ends_with('/'))
        *folder += '/';
    *folder += '\n';
    if (std::fwrite(folder->data(), 1, folder->size(), stdout) != folder->size() || std::fflush(stdout) != 0)
        return fail(std::strerror(errno));
    return 0;
}
