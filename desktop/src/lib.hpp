#pragma once

namespace quorvin {

// Builds the application and runs its event loop until the main window is gone; the process's
// exit status.
int run();

} // namespace quorvin
