#include "shell.hpp"

#include "window.hpp"

#include <csignal>
#include <gtk/gtk.h>
#include <glib-unix.h>

extern "C" const unsigned char webshell_invoke_js_begin[], webshell_invoke_js_end[];
extern "C" const unsigned char webshell_relay_js_begin[], webshell_relay_js_end[];

namespace webshell {

namespace {

std::string embedded(const unsigned char* begin, const unsigned char* end)
{
    return std::string(reinterpret_cast<const char*>(begin), size_t(end - begin));
}

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

} // namespace

std::string missing_key(std::string_view command, std::string_view key)
{
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: "
        + std::string(reason);
}

Shell::Shell(Config config, App& app, SetupHook setup, WindowEventHook window_event, CommandHandler invoke)
    : m_config(std::move(config))
    , m_app(app)
    , m_setup(std::move(setup))
    , m_window_event(std::move(window_event))
    , m_invoke(std::move(invoke))
    , m_invoke_script(embedded(webshell_invoke_js_begin, webshell_invoke_js_end))
    , m_relay_script(embedded(webshell_relay_js_begin, webshell_relay_js_end))
{
    replace_all(m_invoke_script, "__WEBSHELL_NAMESPACE__", m_config.bridge_name);
    replace_all(m_relay_script, "__WEBSHELL_HANDLER__", "webshell");
}

Shell::~Shell()
{
    // Windows still open here (a failed start) are destroyed while the shell is whole, since
    // their destroyed events come back to it.
    for (auto& window : m_windows)
        if (window->alive())
            gtk_widget_destroy(GTK_WIDGET(window->widget()));
    for (guint source : m_signal_sources)
        g_source_remove(source);
    m_app.attach_windows(nullptr);
    m_windows.clear();
    if (m_loop)
        g_main_loop_unref(m_loop);
}

Result<void> Shell::run()
{
    // Each run has its own context, so a process can run the shell more than once (tests do)
    // without registering the built-in scheme twice on a shared one.
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    register_builtin_scheme(m_context.get(), m_config);
    m_app.attach_windows(this);
    m_loop = g_main_loop_new(nullptr, FALSE);
    // A polite stop from outside closes every window the normal way, so the application's window
    // hooks run and the process ends as if the user had closed them. Installed before the first
    // window, so a stop asked for during a long start-up hook is not lost either.
    m_signal_sources = {
        g_unix_signal_add(SIGTERM, GSourceFunc(quit_signal_cb), this),
        g_unix_signal_add(SIGINT, GSourceFunc(quit_signal_cb), this),
        g_unix_signal_add(SIGHUP, GSourceFunc(quit_signal_cb), this),
    };

    for (const auto& window : m_config.windows)
        m_windows.push_back(std::make_unique<ShellWindow>(*this, window, m_context.get()));

    // The set-up hook may hold the loop for a long time: send the windows to the display first,
    // so they are on screen while it runs.
    gdk_display_flush(gdk_display_get_default());
    if (m_setup) {
        auto ready = m_setup(m_app);
        if (!ready)
            return ready;
    }
    if (find_if(m_windows.begin(), m_windows.end(), [](auto& w) { return w->alive(); }) == m_windows.end())
        return {};

    g_main_loop_run(m_loop);
    return {};
}

gboolean Shell::quit_signal_cb(Shell* self)
{
    for (auto& window : self->m_windows)
        window->close();
    return G_SOURCE_CONTINUE;
}

Window* Shell::find(std::string_view label) const
{
    for (auto& window : m_windows)
        if (window->alive() && window->label() == label)
            return window.get();
    return nullptr;
}

void Shell::window_event(ShellWindow& window, WindowEvent event)
{
    if (m_window_event)
        m_window_event(m_app, window, event);
}

void Shell::window_destroyed(ShellWindow&)
{
    for (auto& window : m_windows)
        if (window->alive())
            return;
    if (m_loop)
        g_main_loop_quit(m_loop);
}

bool Shell::is_builtin(std::string_view url) const
{
    g_autoptr(GUri) uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    return scheme && host && m_config.scheme == scheme && m_config.host == host
        && g_uri_get_port(uri) == -1 && !g_uri_get_userinfo(uri);
}

Reply Shell::handle_message(ShellWindow& window, std::string_view text)
{
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("command") || !message["command"].is_string())
        return std::unexpected(std::string("malformed bridge message"));
    std::string command = message["command"].get<std::string>();

    // SECURITY: who may run commands is decided from what the view knows, never from what the
    // page says: the document the view has committed, and the address of the calling frame as
    // its isolated-world relay sees it. An http frame inside a built-in page, or a leaving page
    // that posts after its successor has committed, is refused here.
    const auto* url = message.contains("url") && message["url"].is_string()
        ? message["url"].get_ptr<const std::string*>() : nullptr;
    if (!url || !is_builtin(window.committed_uri()) || !is_builtin(*url))
        return std::unexpected("Command " + command + " not allowed by ACL");

    nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
    if (args.is_null())
        args = nlohmann::json::object();
    if (!args.is_object())
        return std::unexpected("invalid args for command `" + command + "`: expected an object");

    std::optional<Reply> answer;
    if (m_invoke)
        answer = m_invoke(m_app, Invocation { command, std::move(args), window });
    if (!answer)
        return std::unexpected("Command " + command + " not found");
    return std::move(*answer);
}

} // namespace webshell
