#include "settings/settings.hpp"

#include "settings/settings_json.hpp"
#include "text/text.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvin {

namespace {

std::string system_error(int code)
{
    return std::strerror(code);
}

// The whole file as UTF-8 text; the system's error text when it cannot be read, and for bytes
// that are not UTF-8 the system's text for an illegal byte sequence.
Result<std::string> read_text(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failure(system_error(errno));
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return failure(system_error(code));
        }
        if (n == 0)
            break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    if (!is_valid_utf8(bytes))
        return failure(system_error(EILSEQ));
    return bytes;
}

} // namespace

Result<DesktopAgentSettings> read_settings(const webshell::App& app)
{
    auto folder = app_data_dir(app);
    if (!folder)
        return failure(folder.error());
    auto path = *folder / settings_file_name;

    // Anything that keeps us from even looking at the file counts as "no file": the defaults
    // apply, and reading never creates anything.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return default_settings(app);

    auto text = read_text(path);
    if (!text)
        return failure(text.error());
    auto parsed = parse_settings(*text);
    if (!parsed)
        return failure("Invalid desktop settings JSON: " + parsed.error());
    return normalize_settings(app, std::move(*parsed));
}

} // namespace quorvin
