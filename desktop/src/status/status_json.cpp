/*
 * Converts a DesktopAgentStatus into an ordered JSON object with one camelCase key per field, in
 * declaration order.
 */
#include "status/status.hpp"

namespace quorvin {

namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& text)
{
    // An absent value becomes JSON null rather than a missing key, so every record carries all
    // twelve keys.
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

} // namespace

nlohmann::ordered_json to_json(const DesktopAgentStatus& status)
{
    // Keys are inserted in field order; the ordered flavour keeps them that way when written.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["provider"] = status.provider;
    out["label"] = status.label;
    out["model"] = status.model;
    out["ready"] = status.ready;
    out["runtimeReady"] = status.runtime_ready;
    out["runtimeUrl"] = optional_text(status.runtime_url);
    out["detail"] = status.detail;
    out["version"] = optional_text(status.version);
    out["dataRoot"] = status.data_root;
    out["settingsPath"] = status.settings_path;
    out["codexCliPath"] = status.codex_cli_path;
    out["openrouterKeyConfigured"] = status.openrouter_key_configured;
    return out;
}

} // namespace quorvin
