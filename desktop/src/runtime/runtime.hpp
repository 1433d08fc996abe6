#pragma once

#include "result.hpp"
#include "runtime/readiness.hpp"
#include "runtime/state.hpp"

#include <string>
#include <string_view>

namespace webshell {
class App;
}

namespace quorvin {

struct DesktopAgentSettings;

// Reads the settings afresh, starts the agent runtime on a free loopback port, waits until it
// accepts connections and records it; the runtime's URL, or the first failure's message. A
// failed launch leaves the record as it was.
[[nodiscard]] Result<std::string> start_runtime(webshell::App& app, DesktopRuntimeState& state,
    const ReadinessWait& readiness = {});

// start_runtime after its settings step, for settings already in hand.
[[nodiscard]] Result<std::string> launch_runtime(webshell::App& app, DesktopRuntimeState& state,
    const DesktopAgentSettings& settings, const ReadinessWait& readiness = {});

// Points the window labelled "main" at url; success without doing anything when there is none.
[[nodiscard]] Result<void> navigate_main(webshell::App& app, std::string_view url);

// Records why a start-up launch or navigation failed, replacing any earlier message.
void store_runtime_error(DesktopRuntimeState& state, std::string message);

// Kills the recorded runtime with SIGKILL and reaps it, and forgets its URL; last_error stays.
void stop_runtime(DesktopRuntimeState& state);

} // namespace quorvin
