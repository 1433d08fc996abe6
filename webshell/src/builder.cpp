/*
 * Collects the hooks, state values and directories an application registers, then `run` starts GTK
 * and builds the `App`. It moves each managed value into that `App` and hands everything to
 * `Shell`, whose `run` drives the event loop.
 */
#include "shell.hpp"

#include <gtk/gtk.h>

namespace webshell {

Builder::Builder() = default;
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook)
{
    m_window_event = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler)
{
    m_invoke = std::move(handler);
    return *this;
}

Builder& Builder::directories(Directories directories)
{
    m_directories = std::move(directories);
    return *this;
}

Result<void> Builder::run(Config config)
{
    // Both may be set once per process only; a second run (tests do that) keeps the first.
    if (!g_get_prgname())
        g_set_prgname(config.identifier.c_str());
    // GLib reports the program name when no application name is set, so a name equal to it is
    // treated as unset and replaced.
    if (!g_get_application_name() || g_strcmp0(g_get_application_name(), g_get_prgname()) == 0)
        g_set_application_name(config.product_name.c_str());
    // Returns false when no display can be opened; the error names DISPLAY, or "(none)" if it is
    // empty or unset.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected("failed to initialize GTK: cannot open display "
            + std::string(display && *display ? display : "(none)"));
    }
    // Directories given through `directories()` take precedence over those found from the process.
    App app(config.identifier, m_directories ? *m_directories : Directories::of_process(config.package_name));
    for (auto& manage : m_managers)
        manage(app);
    // Each manager has moved its value out, so the list is cleared; a second `run` of this builder
    // manages no state.
    m_managers.clear();
    Shell shell(std::move(config), app, m_setup, m_window_event, m_invoke);
    return shell.run();
}

} // namespace webshell
