#pragma once

#include "result.hpp"
#include "settings/settings.hpp"
#include "status/status.hpp"

namespace webshell {
class App;
}

namespace quorvin {

struct DesktopRuntimeState;

// The status report, unchanged.
[[nodiscard]] Result<DesktopAgentStatus> get_desktop_agent_status(const webshell::App& app,
    DesktopRuntimeState& state);

// Normalises the settings, stores a key that came with them in the keychain, writes the rest to
// the settings file and reports the status. The running runtime keeps its settings until it is
// restarted. The first failure ends the save; nothing done before it is rolled back.
[[nodiscard]] Result<DesktopAgentStatus> save_desktop_agent_settings(const webshell::App& app,
    DesktopRuntimeState& state, DesktopAgentSettings settings);

// Stops the runtime, launches it again from the stored settings, points the main window at it
// and reports the status. Failures are returned, never stored as the start-up error.
[[nodiscard]] Result<DesktopAgentStatus> restart_desktop_runtime(webshell::App& app, DesktopRuntimeState& state);

} // namespace quorvin
