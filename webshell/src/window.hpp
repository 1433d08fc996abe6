#pragma once

#include "gobject_ptr.hpp"
#include "webshell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace webshell {

class Shell;

// One top-level window with one web view. It outlives its GTK widgets: after the destroyed event
// it stays as a dead shell until the event loop ends, so no callback ever sees a freed object.
class ShellWindow final : public Window {
public:
    ShellWindow(Shell& shell, const WindowConfig& config, WebKitWebContext* context);
    ~ShellWindow() override;

    const std::string& label() const override { return m_label; }
    Result<void> navigate(std::string_view url) override;

    bool alive() const { return m_window != nullptr; }
    GtkWindow* widget() const { return m_window; }
    WebKitWebView* view() const { return m_view; }
    // The address of the document the view shows now: it changes when a load commits, not
    // when it starts, so a page being left is never mistaken for the one that replaces it.
    const std::string& committed_uri() const { return m_committed_uri; }
    const std::string& loaded_uri() const { return m_loaded_uri; }

    void close();

private:
    static gboolean delete_event_cb(GtkWidget*, GdkEvent*, ShellWindow* self);
    static void destroy_cb(GtkWidget*, ShellWindow* self);
    static gboolean focus_in_cb(GtkWidget*, GdkEvent*, ShellWindow* self);
    static gboolean focus_out_cb(GtkWidget*, GdkEvent*, ShellWindow* self);
    static gboolean configure_cb(GtkWidget*, GdkEventConfigure*, ShellWindow* self);
    static void load_changed_cb(WebKitWebView*, WebKitLoadEvent, ShellWindow* self);
    static gboolean message_cb(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, ShellWindow* self);

    void set_icon(const Icon& icon);

    Shell& m_shell;
    std::string m_label;
    GObjectPtr<WebKitUserContentManager> m_content;
    gulong m_message_handler = 0;
    GtkWindow* m_window = nullptr; // owned by GTK's list of top-levels until destroyed
    WebKitWebView* m_view = nullptr; // owned by m_window
    std::string m_committed_uri;
    std::string m_loaded_uri;
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
};

} // namespace webshell
