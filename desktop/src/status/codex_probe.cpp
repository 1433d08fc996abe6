#include "status/codex_probe.hpp"

#include "process/process.hpp"
#include "text/text.hpp"

namespace quorvin {

namespace {

constexpr size_t quoted_scalar_limit = 240;

// Output before error, each only when it says something.
std::string combined_text(const Completed& completed)
{
    std::string out = trim(decode_lossy(completed.out));
    std::string err = trim(decode_lossy(completed.err));
    if (out.empty())
        return err;
    if (err.empty())
        return out;
    return out + "\n" + err;
}

std::string first_line(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

// Cut by Unicode scalar values, never inside one: the text is valid UTF-8 after the lossy
// decoding, so every byte that is not a continuation byte starts a new scalar value.
std::string first_scalars(const std::string& text, size_t limit)
{
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        bool starts_scalar = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_scalar && seen++ == limit)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

CodexProbe probe_codex_cli(std::string_view cli_path, std::chrono::milliseconds time_limit)
{
    auto completed = run(std::filesystem::path(cli_path), { "--version" },
        { .environment = { { "NO_COLOR", "1" } },
            .stdin_mode = Input::null,
            .stdout_mode = Output::capture,
            .stderr_mode = Output::capture,
            .lookup = Lookup::search_path },
        time_limit);
    // The system's reason is left out on purpose: the path is what the user can act on.
    if (!completed)
        return { .ready = false, .version = std::nullopt,
            .detail = "Codex CLI unavailable at " + std::string(cli_path) + "." };

    std::string text = combined_text(*completed);
    if (completed->status.success() && !completed->timed_out) {
        if (text.empty())
            return { .ready = true, .version = std::nullopt, .detail = "Codex CLI ready." };
        std::string version = first_line(text);
        return { .ready = true, .version = version, .detail = "Codex CLI ready (" + version + ")." };
    }
    if (text.empty())
        return { .ready = false, .version = std::nullopt,
            .detail = "Codex CLI is not signed in or did not answer --version." };
    return { .ready = false, .version = std::nullopt,
        .detail = "Codex CLI is not ready: " + first_scalars(text, quoted_scalar_limit) };
}

} // namespace quorvin
