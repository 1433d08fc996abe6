#pragma once

#include "result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace webshell {
class App;
}

namespace quorvin {

// The agent runtime's settings as the user chose them. The OpenRouter key only travels in with
// a save; it is never part of a stored or normalised record.
struct DesktopAgentSettings {
    std::string provider;
    std::optional<std::string> model;
    std::optional<std::string> codex_cli_path;
    std::optional<std::string> data_root;
    std::optional<std::string> openrouter_api_key;

    bool operator==(const DesktopAgentSettings&) const = default;
};

inline constexpr std::string_view settings_file_name = "desktop-settings.json";
inline constexpr std::string_view data_folder_name = "data";
inline constexpr std::string_view provider_codex = "codex";
inline constexpr std::string_view provider_openrouter = "openrouter";
inline constexpr std::string_view default_codex_model = "gpt-5.5";
inline constexpr std::string_view default_openrouter_model = "inclusionai/ring-2.6-1t:free";
inline constexpr std::string_view default_codex_cli_path = "codex";

// home + "Library/Application Support" + the identifier; not created here.
[[nodiscard]] Result<std::filesystem::path> app_data_dir(const webshell::App& app);

[[nodiscard]] Result<DesktopAgentSettings> default_settings(const webshell::App& app);

// Trimmed text, or absent when nothing is left.
std::optional<std::string> clean_optional(const std::optional<std::string>& text);

[[nodiscard]] Result<DesktopAgentSettings> normalize_settings(const webshell::App& app,
    DesktopAgentSettings settings);

// The stored settings, normalised; defaults when there is no file. Never writes anything.
[[nodiscard]] Result<DesktopAgentSettings> read_settings(const webshell::App& app);

std::string model_for(const DesktopAgentSettings& settings);
std::string codex_cli_path_for(const DesktopAgentSettings& settings);

} // namespace quorvin
