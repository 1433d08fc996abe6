#pragma once

#include "result.hpp"

#include <webshell/shell.hpp>

namespace quorvin {

inline constexpr const char* app_identifier = "app.quorvin.desktop";
inline constexpr const char* main_window_label = "main";

// The application's identity, its one window, its built-in page and its icon, all fixed when the
// program is built.
Result<webshell::Config> app_config();

} // namespace quorvin
