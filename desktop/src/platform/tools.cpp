#include "platform/tools.hpp"

#include "webshell/app.hpp"

namespace quorvin {

PlatformTools platform_tools(const webshell::App& app)
{
#ifdef __APPLE__
    (void)app;
    return { "/usr/bin/security", "osascript", { "open" } };
#else
    // Our stand-ins ship in the resource folder; /usr/bin/open is not the macOS tool here, so
    // GLib's opener takes its place.
    auto tools = app.resource_dir().value_or(std::filesystem::path()) / "tools";
    return { tools / "security", tools / "osascript", { "gio", "open" } };
#endif
}

} // namespace quorvin
