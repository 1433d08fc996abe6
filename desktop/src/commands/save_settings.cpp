#include "commands/atomic_write.hpp"
#include "commands/commands.hpp"

#include "platform/tools.hpp"
#include "settings/keychain.hpp"
#include "settings/settings_json.hpp"

namespace quorvin {

namespace {

// Like `mkdir -p`: full permissions less the umask, an existing folder is fine.
Result<void> create_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return failure(error.message());
    return {};
}

} // namespace

Result<DesktopAgentStatus> save_desktop_agent_settings(const webshell::App& app, DesktopRuntimeState& state,
    DesktopAgentSettings settings)
{
    // Normalising drops the key, which only travels to the keychain.
    std::optional<std::string> key = settings.openrouter_api_key;
    auto normal = normalize_settings(app, std::move(settings));
    if (!normal)
        return failure(normal.error());

    if (key) {
        if (auto stored = store_openrouter_key(platform_tools(app).keychain, *key); !stored)
            return failure(stored.error());
    }

    auto folder = app_data_dir(app);
    if (!folder)
        return failure(folder.error());
    auto settings_path = *folder / settings_file_name;
    if (auto created = create_folder(settings_path.parent_path()); !created)
        return failure(created.error());
    if (normal->data_root) {
        if (auto created = create_folder(*normal->data_root); !created)
            return failure(created.error());
    }

    // Never rewritten in place: a crash or a full disk half way would cost the user the
    // settings they had.
    if (auto written = replace_file_atomically(settings_path, write_settings_text(*normal)); !written)
        return failure(written.error());

    return desktop_agent_status(app, state);
}

} // namespace quorvin
