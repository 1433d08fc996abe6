#pragma once

#include "webshell/app.hpp"

namespace quorvin {

// The start-up hook: launches the runtime and points the main window at it, or records why not.
// A failed start never ends the application, so it always answers success.
webshell::Result<void> on_start(webshell::App& app);

// The window-event hook: the destruction of the window labelled exactly "main" stops the
// runtime. A close request does not; the window may yet stay.
void on_window_event(webshell::App& app, webshell::Window& window, webshell::WindowEvent event);

} // namespace quorvin
