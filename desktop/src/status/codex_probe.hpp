#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvin {

// A CLI that never exits would otherwise hold the main thread, and with it the whole window,
// for as long as it hangs.
inline constexpr std::chrono::milliseconds codex_probe_time_limit = std::chrono::seconds(10);

// What the Codex CLI's answer to "--version" says about the provider.
struct CodexProbe {
    bool ready = false;
    std::optional<std::string> version;
    std::string detail;

    bool operator==(const CodexProbe&) const = default;
};

// Runs the CLI (a name without a slash is looked up in PATH) with "--version" and NO_COLOR=1.
// A CLI still running when the time limit passes is killed, reaped and reported like one that
// exited without success: whatever it printed until then is quoted, and silence reads as "not
// signed in or did not answer".
CodexProbe probe_codex_cli(std::string_view cli_path,
    std::chrono::milliseconds time_limit = codex_probe_time_limit);

} // namespace quorvin
