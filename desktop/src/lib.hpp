#pragma once

#include <webshell/shell.hpp>

namespace quorvin {

// The application's builder: its state, hooks and commands, ready to run with its configuration.
webshell::Builder app_builder();

// Builds the application and runs its event loop until the main window is gone; the process's
// exit status.
int run();

} // namespace quorvin
