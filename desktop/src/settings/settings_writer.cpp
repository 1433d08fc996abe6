#include "settings/settings_json.hpp"

#include <optional>

namespace quorvin {

namespace {

// JSON's own escapes and nothing more: "/" and non-ASCII text stay as they are, so the file
// reads naturally in an editor.
void append_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void append_line(std::string& out, std::string_view key, const std::optional<std::string>& value, bool last)
{
    out += "  ";
    append_string(out, key);
    out += ": ";
    if (value)
        append_string(out, *value);
    else
        out += "null";
    out += last ? "\n" : ",\n";
}

} // namespace

std::string write_settings_text(const DesktopAgentSettings& settings)
{
    // The key is left out on purpose: it belongs in the keychain, never in a file.
    std::string out = "{\n";
    append_line(out, "provider", settings.provider, false);
    append_line(out, "model", settings.model, false);
    append_line(out, "codexCliPath", settings.codex_cli_path, false);
    append_line(out, "dataRoot", settings.data_root, true);
    out += "}\n";
    return out;
}

} // namespace quorvin
