/*
 * Builds one GTK top-level window holding one WebKit view, forwards its GTK and WebKit signals to
 * the Shell's window hooks, and hands bridge messages to Shell::handle_message and sends back its
 * answer. With a bridge, the invoke script is added to the page's own world, and the relay script
 * to an isolated world, the only world where the reply-capable message handler is registered.
 * destroy_cb clears the widget pointers so alive() turns false, then tells the shell, which stops
 * the loop once no window is alive. load_changed_cb keeps the committed and loaded addresses that
 * handle_message and the test helpers read.
 */
#include "window.hpp"

#include "shell.hpp"

#include <array>
#include <exception>

namespace webshell {

namespace {

// The same world name must be used when the handler is registered and when the relay script is
// added, or the relay cannot reach the handler.
constexpr const char* bridge_world = "webshell-bridge";
// Also the detail of the signal connected below; the Shell fills the relay script's handler
// placeholder with this same name.
constexpr const char* bridge_handler = "webshell";

void add_script(WebKitUserContentManager* content, const std::string& source, const char* world)
{
    // A null world means the page's main world; both kinds are injected into every frame at
    // document start, before the page's own scripts run.
    WebKitUserScript* script = world
        ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
        : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference, so this one is dropped at once.
    webkit_user_script_unref(script);
}

} // namespace

ShellWindow::ShellWindow(Shell& shell, const WindowConfig& config, WebKitWebContext* context)
    : m_shell(shell)
    , m_label(config.label)
    , m_content(GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new()))
{
    if (config.bridge) {
        // SECURITY: the handler lives only in the isolated world, so page script cannot post to
        // it; it reaches the host through the relay, which reports the frame's real address.
        webkit_user_content_manager_register_script_message_handler_with_reply(
            m_content.get(), bridge_handler, bridge_world);
        m_message_handler = g_signal_connect(m_content.get(),
            (std::string("script-message-with-reply-received::") + bridge_handler).c_str(),
            G_CALLBACK(message_cb), this);
        add_script(m_content.get(), shell.invoke_script(), nullptr);
        add_script(m_content.get(), shell.relay_script(), bridge_world);
    }

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, config.title.c_str());
    gtk_window_set_default_size(m_window, config.width, config.height);
    gtk_window_set_resizable(m_window, config.resizable);
    // The hints are set only when a minimum is configured; with min_width 300 and min_height 0 the
    // minimum height is passed as 0.
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry hints {};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }

    // Every view shares the shell's web context, the one on which the built-in scheme was
    // registered, so the page address below can be served.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "user-content-manager", m_content.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

    g_signal_connect(m_window, "delete-event", G_CALLBACK(delete_event_cb), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(destroy_cb), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(focus_in_cb), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(focus_out_cb), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(configure_cb), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(load_changed_cb), this);

    const auto& cfg = shell.config();
    // The start page is always on the built-in scheme and host, and the window's page is appended
    // after a slash.
    webkit_web_view_load_uri(m_view, (cfg.scheme + "://" + cfg.host + "/" + config.page).c_str());
    gtk_widget_show_all(GTK_WIDGET(m_window));
    // After the map request: turning the icons into X properties before it would delay the
    // window's first appearance by tens of milliseconds.
    set_icon(shell.config().icon);
    // The window is shown first and hidden afterwards, so the calls above, and set_icon, act on a
    // shown window even when it starts hidden.
    if (!config.visible)
        gtk_widget_hide(GTK_WIDGET(m_window));
}

ShellWindow::~ShellWindow()
{
    // Disconnecting before m_content is released keeps a late message from reaching a destroyed
    // ShellWindow.
    if (m_message_handler)
        g_signal_handler_disconnect(m_content.get(), m_message_handler);
    // Destroying the window still fires destroy_cb, which calls back into the shell while this
    // object is intact.
    if (m_window)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

Result<void> ShellWindow::navigate(std::string_view url)
{
    if (!m_view)
        return std::unexpected(std::string("window is closed"));
    webkit_web_view_load_uri(m_view, std::string(url).c_str());
    return {};
}

void ShellWindow::close()
{
    if (m_window)
        gtk_window_close(m_window);
}

void ShellWindow::set_icon(const Icon& icon)
{
    // The pixel data must hold exactly width × height × 4 bytes; anything else leaves the window
    // without an icon.
    if (icon.rgba.size() != size_t(icon.width) * size_t(icon.height) * 4 || icon.width <= 0)
        return;
    // X11 window managers read _NET_WM_ICON, which GTK 3 leaves empty for a 512-pixel image:
    // hand it a list of smaller sizes instead, the largest 256.
    GdkPixbuf* source = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
        icon.width, icon.height, icon.width * 4, nullptr, nullptr);
    // Each size from the one before it: at most halving, a bilinear filter still averages every
    // pixel, as well as the slow filters do and at a fraction of their cost.
    GList* icons = nullptr;
    GdkPixbuf* previous = source;
    // Sizes larger than the source are skipped: a 100-pixel source gives 64, 48, 32 and 16, each
    // scaled from the one before; a source under 16 pixels gives an empty list.
    for (int size : std::array { 256, 128, 64, 48, 32, 16 }) {
        if (size > icon.width)
            continue;
        // Each scaled pixbuf is owned by the list, which releases all of them after GTK has taken
        // its own references.
        previous = gdk_pixbuf_scale_simple(previous, size, size, GDK_INTERP_BILINEAR);
        icons = g_list_append(icons, previous);
    }
    gtk_window_set_icon_list(m_window, icons);
    g_list_free_full(icons, g_object_unref);
    // The source wraps icon.rgba without copying it, so it is released only after every scaled
    // copy exists.
    g_object_unref(source);
}

gboolean ShellWindow::delete_event_cb(GtkWidget*, GdkEvent*, ShellWindow* self)
{
    self->m_shell.window_event(*self, WindowEvent::close_requested);
    // Returning FALSE lets GTK's default handler destroy the window, which fires destroy_cb.
    return FALSE; // let GTK destroy the window
}

void ShellWindow::destroy_cb(GtkWidget*, ShellWindow* self)
{
    // The pointers are cleared before any hook runs, so alive() is already false when the hooks
    // and window_destroyed look at this window.
    self->m_window = nullptr;
    self->m_view = nullptr;
    self->m_shell.window_event(*self, WindowEvent::destroyed);
    self->m_shell.window_destroyed(*self);
}

gboolean ShellWindow::focus_in_cb(GtkWidget*, GdkEvent*, ShellWindow* self)
{
    self->m_shell.window_event(*self, WindowEvent::focused);
    return FALSE;
}

gboolean ShellWindow::focus_out_cb(GtkWidget*, GdkEvent*, ShellWindow* self)
{
    self->m_shell.window_event(*self, WindowEvent::unfocused);
    return FALSE;
}

gboolean ShellWindow::configure_cb(GtkWidget*, GdkEventConfigure* event, ShellWindow* self)
{
    // Configure events arrive for many reasons; only a real change of position or size is
    // reported, and each of the two separately.
    if (event->x != self->m_x || event->y != self->m_y) {
        self->m_x = event->x;
        self->m_y = event->y;
        self->m_shell.window_event(*self, WindowEvent::moved);
    }
    if (event->width != self->m_width || event->height != self->m_height) {
        self->m_width = event->width;
        self->m_height = event->height;
        self->m_shell.window_event(*self, WindowEvent::resized);
    }
    return FALSE;
}

void ShellWindow::load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* self)
{
    const char* uri = webkit_web_view_get_uri(view);
    // Other load events are ignored; the committed address changes only once the new document has
    // replaced the old one.
    if (event == WEBKIT_LOAD_COMMITTED)
        self->m_committed_uri = uri ? uri : "";
    else if (event == WEBKIT_LOAD_FINISHED)
        self->m_loaded_uri = uri ? uri : "";
}

gboolean ShellWindow::message_cb(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, ShellWindow* self)
{
    // No exception may cross into GLib: anything thrown becomes the call's error.
    Reply answer;
    try {
        // A message that is not a string is handled as empty text, which handle_message rejects as
        // malformed.
        g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        answer = self->m_shell.handle_message(*self, text ? text : "");
    } catch (const std::exception& error) {
        answer = std::unexpected(std::string(error.what()));
    }
    if (!answer) {
        webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
        // Returning TRUE tells WebKit that this handler has answered the message.
        return TRUE;
    }
    // Invalid UTF-8 inside the answer is replaced during serialization instead of throwing.
    std::string json = answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), json.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
}

} // namespace webshell
