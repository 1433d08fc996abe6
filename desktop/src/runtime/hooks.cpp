#include "runtime/hooks.hpp"

#include "identity.hpp"
#include "runtime/runtime.hpp"

namespace quorvin {

webshell::Result<void> on_start(webshell::App& app)
{
    auto& state = app.state<DesktopRuntimeState>();
    auto url = start_runtime(app, state);
    if (!url) {
        store_runtime_error(state, url.error());
        return {};
    }
    // A navigation failure leaves the runtime running: a restart or the window's end stops it.
    if (auto navigated = navigate_main(app, *url); !navigated)
        store_runtime_error(state, navigated.error());
    return {};
}

void on_window_event(webshell::App& app, webshell::Window& window, webshell::WindowEvent event)
{
    if (event != webshell::WindowEvent::destroyed || window.label() != main_window_label)
        return;
    stop_runtime(app.state<DesktopRuntimeState>());
}

} // namespace quorvin
