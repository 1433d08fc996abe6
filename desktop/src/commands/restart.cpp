#include "commands/commands.hpp"

#include "runtime/runtime.hpp"

namespace quorvin {

Result<DesktopAgentStatus> restart_desktop_runtime(webshell::App& app, DesktopRuntimeState& state)
{
    stop_runtime(state);
    // Unlike at start-up, failures go back to the caller, who sees them at once; the stored
    // start-up error is left as it was.
    auto url = start_runtime(app, state);
    if (!url)
        return failure(url.error());
    if (auto navigated = navigate_main(app, *url); !navigated)
        return failure(navigated.error());
    return desktop_agent_status(app, state);
}

} // namespace quorvin
