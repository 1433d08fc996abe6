#include "commands/atomic_write.hpp"

#include "process/fd.hpp"

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvin {

namespace {

using detail::UniqueFd;

constexpr size_t random_length = 12;
constexpr int link_limit = 40; // the kernel's own limit on links followed in one lookup
constexpr auto lock_patience = std::chrono::seconds(5);

std::unexpected<std::string> system_error(int code = errno)
{
    return failure(std::strerror(code));
}

std::string random_name_part()
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string part;
    for (size_t i = 0; i < random_length; ++i)
        part += alphabet[pick(device)];
    return part;
}

bool is_temporary_name(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix) || name.size() != prefix.size() + random_length)
        return false;
    for (char c : name.substr(prefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A rename replaces a link itself, where writing in place would have gone through it.
Result<std::filesystem::path> follow_links(std::filesystem::path path)
{
    for (int followed = 0;; ++followed) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        if (followed == link_limit)
            return system_error(ELOOP);
        std::error_code error;
        auto target = std::filesystem::read_symlink(path, error);
        if (error)
            return failure(error.message());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
}

// The lock guards only the removal of leftovers: temporary names are unique and the rename is
// atomic, so two saves that overlap without it still each leave a whole file. Hence a bounded
// wait: a saver that hangs elsewhere must not freeze this one, which then simply leaves the
// leftovers for a later save. Where folders cannot be locked at all (some network file
// systems), leftovers stay too: without the lock there is no telling them from another saver's
// file in flight.
bool lock_folder(int folder)
{
    auto deadline = std::chrono::steady_clock::now() + lock_patience;
    while (true) {
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Only called with the folder's lock held: every temporary file still there belongs to a saver
// that died before it could clean up.
void remove_leftovers(int folder, std::string_view prefix)
{
    int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (dirent* entry = ::readdir(entries))
        if (is_temporary_name(entry->d_name, prefix))
            ::unlinkat(folder, entry->d_name, 0);
    ::closedir(entries);
}

// The temporary file: removed when it goes, unless it has been renamed into place.
class TemporaryFile {
public:
    TemporaryFile(int folder, std::string name, int fd)
        : m_folder(folder), m_name(std::move(name)), m_fd(fd)
    {
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed)
            ::unlinkat(m_folder, m_name.c_str(), 0);
    }

    Result<void> write_all(std::string_view text)
    {
        while (!text.empty()) {
            ssize_t n = ::write(m_fd, text.data(), text.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return system_error();
            text.remove_prefix(size_t(n));
        }
        return {};
    }

    Result<void> finish(std::optional<mode_t> mode)
    {
        if (mode && ::fchmod(m_fd, *mode) != 0)
            return system_error();
        if (::fsync(m_fd) != 0)
            return system_error();
        int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            return system_error();
        return {};
    }

    Result<void> rename_to(const std::string& target)
    {
        if (::renameat(m_folder, m_name.c_str(), m_folder, target.c_str()) != 0)
            return system_error();
        m_renamed = true;
        return {};
    }

private:
    int m_folder;
    std::string m_name;
    int m_fd;
    bool m_renamed = false;
};

Result<std::unique_ptr<TemporaryFile>> create_temporary(int folder, const std::string& prefix)
{
    // The random part makes a clash unlikely, and O_EXCL makes one harmless: never open a file
    // somebody else made, not even one of our own leftovers.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + random_name_part();
        // 0666 lets the umask decide a new file's mode, exactly as for any file the user creates.
        int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return std::make_unique<TemporaryFile>(folder, std::move(name), fd);
        if (errno != EEXIST && errno != EINTR)
            return system_error();
    }
    return system_error(EEXIST);
}

} // namespace

std::string temporary_file_prefix(const std::filesystem::path& target)
{
    return "." + target.filename().string() + ".tmp-";
}

Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view text)
{
    auto target = follow_links(path);
    if (!target)
        return failure(target.error());
    auto folder_path = target->parent_path().empty() ? std::filesystem::path(".") : target->parent_path();
    UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return system_error();

    bool locked = lock_folder(folder.get());

    std::optional<mode_t> kept_mode;
    struct stat existing {};
    if (::stat(target->c_str(), &existing) == 0)
        kept_mode = existing.st_mode & 07777;
    else if (errno != ENOENT)
        return system_error();

    std::string prefix = temporary_file_prefix(*target);
    if (locked)
        remove_leftovers(folder.get(), prefix);

    auto temporary = create_temporary(folder.get(), prefix);
    if (!temporary)
        return failure(temporary.error());
    if (auto written = (*temporary)->write_all(text); !written)
        return written;
    if (auto finished = (*temporary)->finish(kept_mode); !finished)
        return finished;
    if (auto renamed = (*temporary)->rename_to(target->filename().string()); !renamed)
        return renamed;
    // The new content is in place and visible from here on; a folder that cannot be flushed
    // (some file systems refuse fsync on folders) must not make the save look failed while
    // the old content is already gone.
    (void)::fsync(folder.get());
    return {};
}

} // namespace quorvin
