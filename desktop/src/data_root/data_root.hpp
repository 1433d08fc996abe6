#pragma once

#include "result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {
class App;
}

namespace quorvin {

// The chooser's script, as osascript takes it after "-e".
inline constexpr std::string_view choose_folder_script
    = "POSIX path of (choose folder with prompt \"Select Quorvin data root\")";

// Shows the folder chooser and gives the chosen folder as the chooser printed it, or nothing when
// the user cancelled or nothing was chosen. Saves nothing and creates nothing.
[[nodiscard]] Result<std::optional<std::string>> select_data_root(const std::filesystem::path& chooser);

// Creates the data root of the stored settings (the default one when they cannot be read) and
// starts the opener on it without waiting. Gives the folder's path.
[[nodiscard]] Result<std::string> open_data_root(const webshell::App& app,
    const std::vector<std::string>& opener);

} // namespace quorvin
