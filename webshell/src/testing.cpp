/*
 * Test helpers that reach through the public Window interface to the ShellWindow behind it. They
 * run the default GLib main context until a condition holds or a deadline passes, run JavaScript
 * in a window's view and read back its result, and read a window's title, size, icons and X id
 * from GTK. run_script relies on wait_until to keep dispatching events until WebKit's callback has
 * filled its stack-held Outcome. Each helper goes through shell_window, so passing a Window of any
 * other type throws.
 */
#include "webshell/testing.hpp"

#include "window.hpp"

#include <gdk/gdkx.h>

namespace webshell::testing {

namespace {

ShellWindow& shell_window(Window& window)
{
    // A dynamic_cast to a reference throws std::bad_cast instead of returning null when the Window
    // is not a ShellWindow.
    return dynamic_cast<ShellWindow&>(window);
}

} // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // A short timer keeps the iteration from blocking past the deadline.
        bool fired = false;
        // The iteration below blocks until some source is ready, so this timer wakes it within 50
        // ms and the deadline is rechecked at least that often; a timer that fired has already
        // removed itself by returning G_SOURCE_REMOVE, so only a pending one is removed.
        guint tick = g_timeout_add(50, [](gpointer flag) { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &fired);
        g_main_context_iteration(nullptr, TRUE);
        if (!fired)
            g_source_remove(tick);
    }
    return true;
}

Result<std::string> run_script(Window& window, const std::string& body, std::chrono::milliseconds deadline)
{
    struct Outcome {
        bool done = false;
        Result<std::string> value = std::unexpected(std::string("no answer"));
    } outcome;
    // The body runs inside an async function, and its result comes back as JSON text: a body of
    // "return 5" answers "5", and a body with no return answers "null" rather than an undefined
    // value.
    std::string function = "return (async () => {" + body + "})().then(v => JSON.stringify(v === undefined ? null : v));";
    WebKitWebView* view = shell_window(window).view();
    // The view pointer is cleared by the window's destroy handler, so a destroyed window answers
    // an error here instead of reaching WebKit.
    if (!view)
        return std::unexpected(std::string("window is closed"));
    webkit_web_view_call_async_javascript_function(view, function.c_str(), -1, nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* outcome = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                g_autofree char* text = jsc_value_to_string(value);
                outcome->value = std::string(text ? text : "");
                g_object_unref(value);
            } else {
                outcome->value = std::unexpected(std::string(error ? error->message : "script failed"));
                g_clear_error(&error);
            }
            outcome->done = true;
        },
        &outcome);
    // On timeout the error is returned at once; otherwise outcome holds either the JSON text or
    // the script's error message.
    if (!wait_until([&] { return outcome.done; }, deadline))
        return std::unexpected(std::string("script did not answer in time"));
    return outcome.value;
}

std::string committed_uri(Window& window)
{
    return shell_window(window).committed_uri();
}

std::string loaded_uri(Window& window)
{
    return shell_window(window).loaded_uri();
}

void close(Window& window)
{
    shell_window(window).close();
}

WindowFacts facts(Window& window)
{
    WindowFacts facts;
    GtkWindow* widget = shell_window(window).widget();
    if (!widget)
        return facts;
    // GTK returns null for a window with no title, which is reported as an empty string.
    facts.title = gtk_window_get_title(widget) ? gtk_window_get_title(widget) : "";
    gtk_window_get_default_size(widget, &facts.default_width, &facts.default_height);
    facts.resizable = gtk_window_get_resizable(widget);
    facts.visible = gtk_widget_get_visible(GTK_WIDGET(widget));
    GList* icons = gtk_window_get_icon_list(widget);
    facts.icon_count = int(g_list_length(icons));
    // The icon list comes from ShellWindow::set_icon, whose images are square, so the widest one
    // is also the largest.
    for (GList* item = icons; item; item = item->next)
        facts.largest_icon = std::max(facts.largest_icon, gdk_pixbuf_get_width(GDK_PIXBUF(item->data)));
    g_list_free(icons);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(widget));
    // The X window id exists only when GTK runs on an X11 display and the window has been
    // realized; otherwise xid keeps its default.
    if (gdk && GDK_IS_X11_WINDOW(gdk))
        facts.xid = gdk_x11_window_get_xid(gdk);
    return facts;
}

} // namespace webshell::testing
