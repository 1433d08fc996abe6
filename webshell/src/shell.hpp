#pragma once

#include "gobject_ptr.hpp"
#include "webshell/shell.hpp"

#include <memory>
#include <vector>
#include <webkit2/webkit2.h>

namespace webshell {

class ShellWindow;

// The running window shell: the web context, the windows, the bridge's host side and the loop.
class Shell final : public WindowRegistry {
public:
    Shell(Config config, App& app, SetupHook setup, WindowEventHook window_event, CommandHandler invoke);
    ~Shell() override;

    Result<void> run();

    Window* find(std::string_view label) const override;

    const Config& config() const { return m_config; }
    const std::string& invoke_script() const { return m_invoke_script; }
    const std::string& relay_script() const { return m_relay_script; }

    void window_event(ShellWindow& window, WindowEvent event);
    void window_destroyed(ShellWindow& window);
    // Answers one bridge message: a JSON text on success, the error text otherwise.
    Reply handle_message(ShellWindow& window, std::string_view message);

private:
    bool is_builtin(std::string_view url) const;
    static gboolean quit_signal_cb(Shell* self);

    Config m_config;
    App& m_app;
    SetupHook m_setup;
    WindowEventHook m_window_event;
    CommandHandler m_invoke;
    GObjectPtr<WebKitWebContext> m_context;
    std::vector<std::unique_ptr<ShellWindow>> m_windows;
    GMainLoop* m_loop = nullptr;
    std::vector<guint> m_signal_sources;
    std::string m_invoke_script;
    std::string m_relay_script;
};

void register_builtin_scheme(WebKitWebContext* context, const Config& config);

} // namespace webshell
