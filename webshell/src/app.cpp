/*
 * Resolves where an application's folders live from the running process, and implements `App`'s
 * accessors over those folders and over an attached window registry. Folder lookups return an
 * error "unknown path" when a folder is unknown. A missing managed state value aborts the process.
 */
#include "webshell/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace webshell {

namespace {

std::optional<std::filesystem::path> home_folder()
{
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // `sysconf` returns -1 when there is no fixed limit, so 16384 bytes is used instead.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // When no entry exists, `getpwuid_r` returns 0 but leaves `found` null; that case, an error,
    // or an empty home directory all give nullopt.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found
        && found->pw_dir && *found->pw_dir)
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::filesystem::path executable_path()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // On failure the path is empty; `of_process` then gets an empty prefix and a relative
    // "lib/<package>" resource folder.
    return error ? std::filesystem::path() : path;
}

} // namespace

Directories Directories::of_process(std::string_view package_name)
{
    // For example, "/usr/bin/app" gives the prefix "/usr" and the resource folder
    // "/usr/lib/<package>".
    auto prefix = executable_path().parent_path().parent_path();
    return { home_folder(), prefix / "lib" / std::string(package_name) };
}

App::App(std::string identifier, Directories directories)
    : m_identifier(std::move(identifier))
    , m_directories(std::move(directories))
{
}

Result<std::filesystem::path> App::app_data_dir() const
{
    if (!m_directories.home)
        return std::unexpected(std::string("unknown path"));
    // For example, home "/home/u" with identifier "app.example.test" gives
    // "/home/u/Library/Application Support/app.example.test".
    return *m_directories.home / "Library" / "Application Support" / m_identifier;
}

Result<std::filesystem::path> App::resource_dir() const
{
    if (m_directories.resource_dir.empty())
        return std::unexpected(std::string("unknown path"));
    return m_directories.resource_dir;
}

Window* App::get_window(std::string_view label) const
{
    // Until `attach_windows` is called, every lookup returns null.
    return m_windows ? m_windows->find(label) : nullptr;
}

void App::missing_state(const char* type_name)
{
    std::fprintf(stderr, "state not managed: %s\n", type_name);
    // Aborting here means `state<T>()` never dereferences a missing entry.
    std::abort();
}

} // namespace webshell
