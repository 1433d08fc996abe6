/*
 * Builds the shell configuration from constants and from two byte ranges linked into the program.
 * It first checks that the version string is three dot-separated numbers and that the icon's byte
 * count fits its square size. If either check fails, a message is returned instead of a
 * configuration.
 */
#include "config.hpp"

#include <charconv>

extern "C" const unsigned char quorvin_shell_page_begin[], quorvin_shell_page_end[];
extern "C" const unsigned char quorvin_icon_rgba_begin[], quorvin_icon_rgba_end[];

namespace quorvin {

namespace {

constexpr const char* version = "0.1.0";
constexpr int icon_size = 512;

// A version is three dot-separated whole numbers; anything else is a build mistake.
bool is_semantic_version(std::string_view text)
{
    for (int part = 0; part < 3; ++part) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end == text.data())
            return false;
        text.remove_prefix(size_t(end - text.data()));
        if (part < 2) {
            if (text.empty() || text.front() != '.')
                return false;
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

} // namespace

Result<webshell::Config> app_config()
{
    if (!is_semantic_version(version))
        return failure(std::string("invalid version: ") + version);

    std::span<const unsigned char> icon(quorvin_icon_rgba_begin, quorvin_icon_rgba_end);
    // Four bytes per pixel, so 512 x 512 must span exactly 1,048,576 bytes.
    if (icon.size() != size_t(icon_size) * icon_size * 4)
        return failure("the compiled-in icon is not a 512 x 512 RGBA image");

    webshell::Config config;
    config.identifier = app_identifier;
    config.package_name = "quorvin-desktop";
    config.product_name = "Quorvin";
    config.version = version;
    config.scheme = "quorvin";
    config.bridge_name = "quorvin";
    // No position is given: the window system places the window.
    config.windows.push_back({
        .label = main_window_label,
        .title = "Quorvin",
        .page = "index.html",
        .width = 1440,
        .height = 980,
        .min_width = 1024,
        .min_height = 720,
    });
    config.assets.push_back({ "/index.html", { quorvin_shell_page_begin, quorvin_shell_page_end },
        "text/html; charset=utf-8" });
    config.icon = { icon_size, icon_size, icon };
    return config;
}

} // namespace quorvin
