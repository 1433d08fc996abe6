/*
 * Produces the settings records the shell works with. default_settings supplies the built-in
 * values, normalize_settings cleans a record that was read or parsed, and model_for and
 * codex_cli_path_for fill remaining gaps when a value is used. Where the app data folder is known,
 * the data root defaults to its "data" subfolder.
 */
#include "settings/settings.hpp"

#include "text/text.hpp"
#include "webshell/app.hpp"

namespace quorvin {

namespace {

// Every provider other than openrouter, codex included, gets the codex model.
std::string default_model(std::string_view provider)
{
    return std::string(provider == provider_openrouter ? default_openrouter_model : default_codex_model);
}

} // namespace

Result<std::filesystem::path> app_data_dir(const webshell::App& app)
{
    return app.app_data_dir();
}

Result<DesktopAgentSettings> default_settings(const webshell::App& app)
{
    auto folder = app_data_dir(app);
    if (!folder)
        return failure(folder.error());
    return DesktopAgentSettings {
        .provider = std::string(provider_codex),
        .model = std::string(default_codex_model),
        .codex_cli_path = std::string(default_codex_cli_path),
        .data_root = path_string(*folder / data_folder_name),
        .openrouter_api_key = std::nullopt,
    };
}

// "  x " becomes "x"; "   " and an absent value both come back absent.
std::optional<std::string> clean_optional(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string trimmed = trim(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

Result<DesktopAgentSettings> normalize_settings(const webshell::App& app, DesktopAgentSettings settings)
{
    // " OpenRouter " becomes "openrouter"; an empty or blank provider falls back to codex.
    std::string provider = to_lower(trim(settings.provider));
    if (provider.empty())
        provider = provider_codex;
    if (provider != provider_codex && provider != provider_openrouter)
        return failure("unsupported desktop provider: " + provider);

    // Built fresh, so the input's openrouter_api_key never carries over into the normalised
    // record.
    DesktopAgentSettings normal;
    normal.model = clean_optional(settings.model);
    // The default model depends on the provider, which is why the provider is settled before this.
    if (!normal.model)
        normal.model = default_model(provider);
    normal.codex_cli_path = clean_optional(settings.codex_cli_path);
    if (!normal.codex_cli_path)
        normal.codex_cli_path = std::string(default_codex_cli_path);
    normal.data_root = clean_optional(settings.data_root);
    // Without a home folder the data root simply stays unset: whoever needs the folder reports
    // the missing home itself.
    if (!normal.data_root) {
        // A failing app_data_dir is dropped here, whereas default_settings returns its failure.
        if (auto folder = app_data_dir(app))
            normal.data_root = path_string(*folder / data_folder_name);
    }
    normal.provider = std::move(provider);
    return normal;
}

std::string model_for(const DesktopAgentSettings& settings)
{
    // Covers records that never went through normalize_settings, whose model may still be absent.
    if (settings.model)
        return *settings.model;
    return default_model(settings.provider);
}

std::string codex_cli_path_for(const DesktopAgentSettings& settings)
{
    return settings.codex_cli_path.value_or(std::string(default_codex_cli_path));
}

} // namespace quorvin
