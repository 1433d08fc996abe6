#pragma once

namespace quorvin {

inline constexpr const char* app_identifier = "app.quorvin.desktop";
// The window the runtime is shown in and stopped with; found by this label everywhere.
inline constexpr const char* main_window_label = "main";

} // namespace quorvin
