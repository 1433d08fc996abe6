/*
 * Derives the agent runtime's file paths, its environment and its page address from a resource
 * folder, a loopback port and the settings; the port given to runtime_environment and to
 * runtime_url has to be the same for the page to reach the server.
 */
#include "runtime/layout.hpp"

#include "settings/settings.hpp"

namespace quorvin {

RuntimeLayout runtime_layout(const std::filesystem::path& resource_dir)
{
    auto runtime_dir = resource_dir / "desktop-runtime";
    auto app_dir = runtime_dir / "app";
    return { runtime_dir / "node" / "bin" / "node", app_dir, app_dir / "server.js" };
}

Environment runtime_environment(uint16_t port, const DesktopAgentSettings& settings)
{
    Environment environment = {
        { "PORT", std::to_string(port) },
        { "HOSTNAME", "127.0.0.1" },
        { "NODE_ENV", "production" },
        { "QUORVIN_DEPLOYMENT_PROFILE", "desktop-local" },
        { "QUORVIN_DESKTOP_DATA_ROOT", settings.data_root.value_or("") },
        { "LLM_PROVIDER", settings.provider },
        { "NO_COLOR", "1" },
    };
    // Any provider other than provider_codex gets the OpenRouter model variable; for settings that
    // came through normalize_settings, that means openrouter.
    if (settings.provider == provider_codex) {
        environment.emplace_back("CODEX_CLI_PATH", codex_cli_path_for(settings));
        environment.emplace_back("CODEX_MODEL", model_for(settings));
    } else {
        environment.emplace_back("OPENROUTER_DEFAULT_MODEL", model_for(settings));
    }
    return environment;
}

std::string runtime_url(uint16_t port)
{
    return "http://127.0.0.1:" + std::to_string(port) + "/?desktop=1";
}

} // namespace quorvin
