#include "settings/keychain.hpp"

#include "process/process.hpp"
#include "text/text.hpp"

#include <vector>

namespace quorvin {

namespace {

std::vector<std::string> find_arguments()
{
    return { "find-generic-password", "-a", std::string(openrouter_account), "-s",
        std::string(openrouter_service) };
}

// C0 and C1 controls and DEL: a line feed would end the command early and let the rest of the
// key run as a second command; the others have no place in an API key.
bool has_control_character(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

// The tool's interactive mode reads one command per line; inside double quotes a backslash
// takes the next character literally.
std::string quote_for_line(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

Result<void> store_openrouter_key(const std::filesystem::path& tool, std::string_view key)
{
    std::string trimmed = trim(key);
    if (trimmed.empty())
        return {};
    if (has_control_character(trimmed))
        return failure("The OpenRouter API key must not contain line breaks or other control characters");

    // Security: the key goes through standard input, never the argument list, which every
    // local user can read while the tool runs.
    std::string command = "add-generic-password -a " + std::string(openrouter_account) + " -s "
        + std::string(openrouter_service) + " -w " + quote_for_line(trimmed) + " -U\n";
    auto completed = run(tool, { "-i" },
        { .stdin_mode = Input::text, .stdin_text = std::move(command),
            .stdout_mode = Output::capture, .stderr_mode = Output::capture });
    if (!completed)
        return failure(completed.error());
    if (!completed->status.success())
        return failure(trim(decode_lossy(completed->err)));
    return {};
}

Result<std::optional<std::string>> read_openrouter_key(const std::filesystem::path& tool)
{
    auto arguments = find_arguments();
    arguments.push_back("-w");
    auto completed = run(tool, arguments,
        { .stdin_mode = Input::null, .stdout_mode = Output::capture, .stderr_mode = Output::capture });
    if (!completed)
        return failure(completed.error());
    // A missing item and a failing tool look the same to the caller: no key.
    if (!completed->status.success())
        return std::optional<std::string>();
    std::string key = trim(decode_lossy(completed->out));
    if (key.empty())
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(key));
}

bool openrouter_key_configured(const std::filesystem::path& tool)
{
    // Without -w the tool describes the item but does not print its secret.
    auto completed = run(tool, find_arguments(),
        { .stdin_mode = Input::inherit, .stdout_mode = Output::null, .stderr_mode = Output::null });
    return completed && completed->status.success();
}

} // namespace quorvin
