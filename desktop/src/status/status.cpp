/*
 * Builds the status record afresh for each request. It resolves the app data folder, copies the
 * runtime supervisor's record under its lock, and reads the settings. Then it either probes the
 * Codex CLI or checks for a stored OpenRouter key, depending on the provider. Unreadable settings
 * give a fixed "unsupported" record instead of a failure. A stored runtime error replaces whatever
 * detail the provider produced.
 */
#include "status/status.hpp"

#include "platform/tools.hpp"
#include "runtime/state.hpp"
#include "settings/keychain.hpp"
#include "settings/settings.hpp"
#include "status/codex_probe.hpp"
#include "text/text.hpp"

#include <mutex>

namespace quorvin {

namespace {

// What the supervisor's record says, copied out so that no program runs under its lock.
struct RuntimeView {
    bool ready = false;
    std::optional<std::string> url;
    std::optional<std::string> error;
};

RuntimeView runtime_view(DesktopRuntimeState& state)
{
    std::lock_guard lock(state.inner_lock);
    const auto& inner = state.inner;
    // The runtime counts as ready only when no error is stored and either a child process or a URL
    // is recorded.
    return { .ready = !inner.last_error && (inner.child || inner.runtime_url),
        .url = inner.runtime_url,
        .error = inner.last_error };
}

} // namespace

Result<DesktopAgentStatus> desktop_agent_status(const webshell::App& app, DesktopRuntimeState& state)
{
    auto folder = app_data_dir(app);
    if (!folder)
        return failure(folder.error());
    auto settings_path = *folder / settings_file_name;

    RuntimeView runtime = runtime_view(state);

    auto data_folder = app_data_dir(app);
    if (!data_folder)
        return failure(data_folder.error());
    std::string default_data_root = path_string(*data_folder / data_folder_name);

    auto keychain = platform_tools(app).keychain;
    auto settings = read_settings(app);
    if (!settings) {
        // The settings error is what the user has to fix first, so it is the detail even when a
        // start-up error is stored too.
        return DesktopAgentStatus {
            .provider = "unsupported",
            .label = "Unsupported",
            .model = "",
            .ready = false,
            .runtime_ready = false,
            .runtime_url = runtime.url,
            .detail = settings.error(),
            .version = std::nullopt,
            .data_root = default_data_root,
            .settings_path = path_string(settings_path),
            .codex_cli_path = std::string(default_codex_cli_path),
            .openrouter_key_configured = openrouter_key_configured(keychain),
        };
    }

    DesktopAgentStatus status;
    status.provider = settings->provider;
    status.model = model_for(*settings);
    status.data_root = settings->data_root.value_or(default_data_root);
    status.codex_cli_path = settings->codex_cli_path.value_or(std::string(default_codex_cli_path));
    status.openrouter_key_configured = openrouter_key_configured(keychain);

    // Any provider other than provider_codex takes the OpenRouter path, where readiness is just
    // whether a key is stored.
    bool codex = status.provider == provider_codex;
    if (codex) {
        // The probe runs the CLI and waits up to the default ten-second limit; by this point
        // runtime_view has already released the supervisor's lock.
        CodexProbe probe = probe_codex_cli(status.codex_cli_path);
        status.ready = probe.ready;
        status.version = std::move(probe.version);
        status.detail = std::move(probe.detail);
    } else {
        status.ready = status.openrouter_key_configured;
        status.detail = status.openrouter_key_configured ? "OpenRouter key is stored in macOS Keychain."
                                                         : "OpenRouter key is not configured.";
    }
    status.label = codex ? "Codex CLI" : "OpenRouter";

    // This step comes after the provider branch, so a start-up failure overrides the probe's or
    // the key's detail while ready still reflects the provider alone.
    if (runtime.error)
        status.detail = *runtime.error;
    status.settings_path = path_string(settings_path);
    status.runtime_ready = runtime.ready;
    status.runtime_url = std::move(runtime.url);
    return status;
}

} // namespace quorvin
