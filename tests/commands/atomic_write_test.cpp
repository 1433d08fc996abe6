/*
 * Tests replace_file_atomically on real files in temporary folders: the text written, the
 * permissions of a new or replaced file, symbolic links kept as links, failures that leave every
 * old file in place, and cleanup of temporary files named with temporary_file_prefix. Two tests
 * hold an exclusive flock on the folder from the test process and fork a child that saves. The
 * first shows that a saver waits for that lock. The second shows that a saver that never gets the
 * lock still saves but removes no other saver's temporary file. Umask sets the permission bits
 * that mode_of reads back.
 */
#include "commands/atomic_write.hpp"

#include "file_size_limit.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvin {
namespace {

using testing::FileSizeLimit;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

namespace fs = std::filesystem;

// Sets the process-wide umask for its lifetime and puts back the previous one when destroyed;
// copying is deleted so the old mask is restored exactly once.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) { }
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

mode_t mode_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file type;
    // stat follows links.
    return info.st_mode & 07777;
}

// Every entry of the folder whose name starts like a temporary file of target's.
std::vector<std::string> temporaries(const fs::path& folder, const fs::path& target)
{
    std::vector<std::string> found;
    // The error_code overload makes a missing or unreadable folder give an empty list instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(temporary_file_prefix(target)))
            found.push_back(entry.path().filename().string());
    return found;
}

const std::string new_text = "{\n  \"provider\": \"codex\",\n  \"model\": \"gpt-5.5\"\n}\n";

TEST(ReplaceFileAtomically, ANewFileGetsTheTextAndFullPermissionsLessTheUmask)
{
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    // A new file gets 0666 with the umask's bits cleared: umask 022 turns 0666 into 0644, and 077
    // turns it into 0600.
    for (const Case row : { Case { 022, 0644 }, Case { 077, 0600 }, Case { 002, 0664 }, Case { 0, 0666 } }) {
        SCOPED_TRACE(row.umask);
        TempDir dir;
        Umask mask(row.umask);
        ASSERT_TRUE(replace_file_atomically(dir / "settings.json", new_text));
        EXPECT_EQ(read_file(dir / "settings.json"), new_text);
        EXPECT_EQ(mode_of(dir / "settings.json"), row.mode);
        EXPECT_EQ(temporaries(dir.path(), "settings.json"), std::vector<std::string> {});
    }
}

TEST(ReplaceFileAtomically, AnExistingFileKeepsItsModeWhateverTheUmask)
{
    // Under umask 077 a new file would get 0600; modes such as 0751, with execute bits, show that
    // the old file's mode is kept, not derived from the umask.
    for (mode_t mode : { 0600, 0640, 0604, 0666, 0751 }) {
        SCOPED_TRACE(mode);
        TempDir dir;
        // The old text is longer, so any leftover tail would show in the read below.
        write_file(dir / "settings.json", "old text that is longer than the new text, so nothing of it may stay behind\n");
        ::chmod((dir / "settings.json").c_str(), mode);
        Umask mask(077);
        ASSERT_TRUE(replace_file_atomically(dir / "settings.json", new_text));
        EXPECT_EQ(read_file(dir / "settings.json"), new_text);
        EXPECT_EQ(mode_of(dir / "settings.json"), mode);
    }
}

TEST(ReplaceFileAtomically, ALinkStaysALinkAndItsTargetGetsTheText)
{
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> links; // link, what it points to
        std::string target;
    };
    const std::vector<Case> cases = {
        { "relative link", { { "settings.json", "real/settings.json" } }, "real/settings.json" },
        { "chain of links", { { "settings.json", "middle.json" }, { "middle.json", "real/final.json" } },
            "real/final.json" },
        { "dangling link", { { "settings.json", "real/new.json" } }, "real/new.json" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        fs::create_directories(dir / "real");
        for (const auto& [link, to] : row.links)
            fs::create_symlink(to, dir / link);
        // In the dangling case the link points to a file that does not exist yet; the save creates
        // it through the link.
        if (row.name != "dangling link")
            write_file(dir / row.target, "old\n");
        ASSERT_TRUE(replace_file_atomically(dir / "settings.json", new_text));
        EXPECT_TRUE(fs::is_symlink(dir / "settings.json"));
        EXPECT_EQ(read_file(dir / row.target), new_text);
        // The check looks in real, beside the final target of the links.
        EXPECT_EQ(temporaries(dir / "real", fs::path(row.target).filename()), std::vector<std::string> {});
    }
}

TEST(ReplaceFileAtomically, AFailureLeavesTheOldFileWholeAndNoTemporaryFile)
{
    struct Case {
        std::string name;
        std::string target;  // relative to the test folder
        std::string message; // the system's text
    };
    const std::vector<Case> cases = {
        { "folder is a regular file", "old.json/settings.json", "Not a directory" },
        { "folder missing", "missing/settings.json", "No such file or directory" },
        { "target is a folder", "folder", "Is a directory" },
        { "disk full for the new text", "old.json", "File too large" },
        { "links in a loop", "loop-a", "Too many levels of symbolic links" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "old.json", "old settings\n");
        fs::create_directories(dir / "folder");
        write_file(dir / "folder" / "inside", "kept\n");
        // The looping links exist in every case, which is why the final listing expects them.
        fs::create_symlink("loop-b", dir / "loop-a");
        fs::create_symlink("loop-a", dir / "loop-b");
        Result<void> replaced;
        {
            // Only the test's own files exist, all smaller than the limit: only new writes fail.
            std::optional<FileSizeLimit> limit;
            if (row.name == "disk full for the new text")
                limit.emplace(new_text.size() / 2);
            replaced = replace_file_atomically(dir / row.target, new_text);
        }
        ASSERT_FALSE(replaced);
        // The error is the system's text for the failing call, compared word for word.
        EXPECT_EQ(replaced.error(), row.message);
        EXPECT_EQ(read_file(dir / "old.json"), "old settings\n");
        EXPECT_EQ(read_file(dir / "folder" / "inside"), "kept\n");
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            entries.push_back(entry.path().filename().string());
        std::sort(entries.begin(), entries.end());
        // Exactly the four entries made above: no temporary file stays after any failure.
        EXPECT_EQ(entries, (std::vector<std::string> { "folder", "loop-a", "loop-b", "old.json" }));
    }
}

TEST(ReplaceFileAtomically, TheNextSaveRemovesWhatAKilledSaveLeftAndNothingElse)
{
    TempDir dir;
    const std::string prefix = temporary_file_prefix("settings.json");
    // The prefix is a dot, the target's name and .tmp-.
    ASSERT_EQ(prefix, ".settings.json.tmp-");
    // Leftovers are the prefix plus twelve letters or digits. Each stranger differs in one way
    // (length, a hyphen, another target, another suffix, or no leading dot) and must be kept.
    const std::vector<std::string> leftovers = { prefix + "Ab3dE6gH9jK0", prefix + "000000000000" };
    const std::vector<std::string> strangers = {
        prefix + "short", prefix + "Ab3dE6gH9jK0x", prefix + "Ab3dE6-H9jK0", ".other.json.tmp-Ab3dE6gH9jK0",
        "settings.json.bak", "settings.json.tmp-Ab3dE6gH9jK0",
    };
    for (const auto& name : leftovers)
        write_file(dir / name, "{\n  \"provider\": \"co");
    for (const auto& name : strangers)
        write_file(dir / name, "not ours\n");
    ASSERT_TRUE(replace_file_atomically(dir / "settings.json", new_text));
    EXPECT_EQ(read_file(dir / "settings.json"), new_text);
    for (const auto& name : leftovers)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : strangers)
        EXPECT_EQ(read_file(dir / name), "not ours\n") << name;
}

TEST(ReplaceFileAtomically, ASaverWaitsForAnotherSaverAndLeavesItsFileInFlightAlone)
{
    TempDir dir;
    const std::string in_flight = temporary_file_prefix("settings.json") + "InFlight1234";
    write_file(dir / "settings.json", "old\n");
    write_file(dir / in_flight, "half of the");
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // The test holds the folder's exclusive lock, as another saver would.
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);

    pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        // The lock belongs to the open folder, which the fork shares: let go of our copy.
        ::close(folder);
        ::_exit(replace_file_atomically(dir / "settings.json", new_text) ? 0 : 1);
    }

    // A saver that did not wait would be done long before this.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // WNOHANG gives 0 while the child is still running, that is, still blocked on the lock.
    EXPECT_EQ(::waitpid(saver, &status, WNOHANG), 0) << "the saver waits for the folder's lock";
    EXPECT_EQ(read_file(dir / in_flight), "half of the");
    EXPECT_EQ(read_file(dir / "settings.json"), "old\n");

    // The other saver finishes: its file becomes the settings, and it lets go.
    fs::rename(dir / in_flight, dir / "settings.json");
    ::close(folder);
    // Polls every 10 ms for up to 30 seconds; a child still running after that is killed and
    // reaped so it does not outlive the test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    while ((ended = ::waitpid(saver, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(saver, SIGKILL);
        ::waitpid(saver, &status, 0);
        FAIL() << "the saver never went on";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(dir / "settings.json"), new_text);
    // The saver wrote over the renamed settings and left no temporary file behind.
    EXPECT_EQ(temporaries(dir.path(), "settings.json"), std::vector<std::string> {});
}

// Here the lock is not released while the child runs: the saver must stop waiting, save anyway and
// leave the in-flight file alone.
TEST(ReplaceFileAtomically, ASaverThatCannotGetTheLockSavesAllTheSameAndRemovesNothing)
{
    TempDir dir;
    const std::string in_flight = temporary_file_prefix("settings.json") + "InFlight1234";
    write_file(dir / "settings.json", "old\n");
    write_file(dir / in_flight, "half of the");
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);

    // Another saver that hangs while holding the lock.
    pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        ::close(folder);
        ::_exit(replace_file_atomically(dir / "settings.json", new_text) ? 0 : 1);
    }
    // Up to 60 seconds for the child to finish on its own; the lock is let go only after that.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(saver, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(folder);
    if (ended == 0) {
        ::kill(saver, SIGKILL);
        ::waitpid(saver, &status, 0);
        FAIL() << "the saver waited for the lock for good";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(dir / "settings.json"), new_text);
    // Unchanged: a saver without the lock removes no temporary file.
    EXPECT_EQ(read_file(dir / in_flight), "half of the");
}

} // namespace
} // namespace quorvin
