#pragma once

#include "result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace webshell {
class App;
}

namespace quorvin {

struct DesktopRuntimeState;

// Whether the agent can work and where its parts are, computed afresh for every request.
// The field order is the key order of the JSON form.
struct DesktopAgentStatus {
    std::string provider;
    std::string label;
    std::string model;
    bool ready = false;
    bool runtime_ready = false;
    std::optional<std::string> runtime_url;
    std::string detail;
    std::optional<std::string> version;
    std::string data_root;
    std::string settings_path;
    std::string codex_cli_path;
    bool openrouter_key_configured = false;

    bool operator==(const DesktopAgentStatus&) const = default;
};

// Fails only when the app data directory cannot be resolved; every other trouble (unreadable
// settings, a missing or silent Codex CLI, no stored key, a failed start-up) becomes part of
// the record.
[[nodiscard]] Result<DesktopAgentStatus> desktop_agent_status(const webshell::App& app,
    DesktopRuntimeState& state);

// The record's JSON form, keys in field order, null for an absent value.
nlohmann::ordered_json to_json(const DesktopAgentStatus& status);

} // namespace quorvin
