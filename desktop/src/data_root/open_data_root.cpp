#include "data_root/data_root.hpp"

#include "process/process.hpp"
#include "settings/settings.hpp"
#include "text/text.hpp"

#include <cerrno>
#include <cstring>

namespace quorvin {

namespace {

// The folder as the opener's argument: a relative data root such as "-x" would otherwise be
// read as an option, so it goes as "./-x", which names the same folder.
std::string opener_argument(const std::filesystem::path& folder)
{
    std::string text = folder.string();
    if (text.starts_with('-'))
        return "./" + text;
    return text;
}

} // namespace

Result<std::string> open_data_root(const webshell::App& app, const std::vector<std::string>& opener)
{
    // A broken settings file must not keep the user from reaching the data folder: its message
    // is dropped and the defaults stand in.
    auto settings = read_settings(app);
    auto defaults = default_settings(app);
    if (!defaults)
        return failure(defaults.error());
    const DesktopAgentSettings& chosen = settings ? *settings : *defaults;

    auto app_data = app_data_dir(app);
    if (!app_data)
        return failure(app_data.error());
    std::filesystem::path folder = chosen.data_root ? std::filesystem::path(*chosen.data_root)
                                                    : *app_data / data_folder_name;

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return failure(error.message());

    if (opener.empty())
        return failure(std::strerror(ENOENT));
    std::vector<std::string> arguments(opener.begin() + 1, opener.end());
    arguments.push_back(opener_argument(folder));
    auto started = spawn_detached(opener.front(), arguments,
        {
            .stdin_mode = Input::inherit,
            .stdout_mode = Output::inherit,
            .stderr_mode = Output::inherit,
            .lookup = Lookup::search_path,
        });
    if (!started)
        return failure(started.error());
    return path_string(folder);
}

} // namespace quorvin
