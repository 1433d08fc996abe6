/*
 * Forwards the status request unchanged to desktop_agent_status with the given app and state.
 */
#include "commands/commands.hpp"

namespace quorvin {

Result<DesktopAgentStatus> get_desktop_agent_status(const webshell::App& app, DesktopRuntimeState& state)
{
    return desktop_agent_status(app, state);
}

} // namespace quorvin
