#include "commands/dispatch.hpp"

#include "commands/commands.hpp"
#include "data_root/data_root.hpp"
#include "platform/tools.hpp"
#include "runtime/state.hpp"
#include "settings/settings_json.hpp"

#include <array>
#include <string_view>

namespace quorvin {

namespace {

using Handler = webshell::Reply (*)(webshell::App&, const nlohmann::json& args);

constexpr std::string_view save_command = "save_desktop_agent_settings";

webshell::Reply status_reply(const Result<DesktopAgentStatus>& status)
{
    if (!status)
        return std::unexpected(status.error());
    return to_json(*status);
}

webshell::Reply get_status(webshell::App& app, const nlohmann::json&)
{
    return status_reply(get_desktop_agent_status(app, app.state<DesktopRuntimeState>()));
}

// The one argument read from the page. A refusal here happens before the command runs, so a
// malformed call touches neither the keychain nor the settings file.
webshell::Reply save_settings(webshell::App& app, const nlohmann::json& args)
{
    auto& state = app.state<DesktopRuntimeState>();
    auto found = args.find("settings");
    if (found == args.end())
        return std::unexpected(
            webshell::invalid_args(save_command, "settings", webshell::missing_key(save_command, "settings")));
    auto settings = settings_from_json(*found);
    if (!settings)
        return std::unexpected(webshell::invalid_args(save_command, "settings", settings.error()));
    return status_reply(save_desktop_agent_settings(app, state, std::move(*settings)));
}

webshell::Reply restart(webshell::App& app, const nlohmann::json&)
{
    return status_reply(restart_desktop_runtime(app, app.state<DesktopRuntimeState>()));
}

webshell::Reply select_folder(webshell::App& app, const nlohmann::json&)
{
    auto chosen = select_data_root(platform_tools(app).chooser);
    if (!chosen)
        return std::unexpected(chosen.error());
    return *chosen ? nlohmann::json(**chosen) : nlohmann::json(nullptr);
}

webshell::Reply open_folder(webshell::App& app, const nlohmann::json&)
{
    auto opened = open_data_root(app, platform_tools(app).opener);
    if (!opened)
        return std::unexpected(opened.error());
    return nlohmann::json(*opened);
}

struct Command {
    std::string_view name;
    Handler handler;
};

// SECURITY: exactly these five are reachable from page script; which pages may call them at
// all is the bridge's decision, made before a call gets here.
constexpr std::array<Command, 5> commands = { {
    { "get_desktop_agent_status", get_status },
    { save_command, save_settings },
    { "restart_desktop_runtime", restart },
    { "select_data_root", select_folder },
    { "open_data_root", open_folder },
} };

} // namespace

std::optional<webshell::Reply> dispatch_command(webshell::App& app, const webshell::Invocation& call)
{
    for (const auto& command : commands)
        if (command.name == call.command)
            return command.handler(app, call.args);
    return std::nullopt;
}

} // namespace quorvin
