/*
 * Tests save_desktop_agent_settings. It normalises the settings, stores any non-blank key in the
 * keychain, creates the data root and writes the settings file through a temporary file, then
 * returns a fresh status report. The tests check the file's exact text and its mode, and that the
 * key never reaches the file. They also check that a failure at any step leaves the old file whole
 * with no temporaries behind, and that the key is stored before the app data folder is looked for.
 */
#include "commands/atomic_write.hpp"
#include "commands/commands.hpp"

#include "file_size_limit.hpp"
#include "keychain_log.hpp"
#include "temp_dir.hpp"
#include "world.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quorvin {
namespace {

using testing::KeychainLog;
using testing::FileSizeLimit;
using testing::read_file;
using testing::RuntimeWorld;
using testing::TempDir;
using testing::write_file;

namespace fs = std::filesystem;

const std::string no_cli = "/nonexistent/codex"; // keeps the status report's probe quick

// Replaces each match, going on after the inserted text, to put the HOME and APPDATA placeholders
// in place.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The path where the code looks for the keychain tool, inside the resource folder.
fs::path keychain_path(RuntimeWorld& world)
{
    return world.resources() / "tools" / "security";
}

fs::path settings_file(RuntimeWorld& world)
{
    return world.app_data_dir() / "desktop-settings.json";
}

// Every entry of the app data folder that looks like an unfinished save.
std::vector<std::string> temporaries(RuntimeWorld& world)
{
    std::vector<std::string> found;
    std::error_code error;
    // The error_code form means a missing folder gives an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(world.app_data_dir(), error))
        if (entry.path().filename().string().starts_with(temporary_file_prefix("desktop-settings.json")))
            found.push_back(entry.path().filename().string());
    return found;
}

TEST(SaveDesktopAgentSettings, WritesTheNormalisedRecordInItsExactFormAndCreatesItsFolders)
{
    struct Case {
        std::string name;
        DesktopAgentSettings settings; // HOME stands for the test's home folder
        std::string file;              // APPDATA stands for the app data folder
        std::string data_root;
    };
    // An empty model gives the provider's default; codexCliPath defaults to "codex" and the data
    // root to APPDATA/data. Texts are trimmed and the provider lower-cased. Quotes, backslashes
    // and tabs are escaped, non-ASCII bytes are written as they are, the indent is two spaces and
    // a newline ends the file.
    const std::vector<Case> cases = {
        { "provider in capitals, empty model, nothing else",
            { " OPENROUTER ", "", std::nullopt, std::nullopt, std::nullopt },
            "{\n  \"provider\": \"openrouter\",\n  \"model\": \"inclusionai/ring-2.6-1t:free\",\n"
            "  \"codexCliPath\": \"codex\",\n  \"dataRoot\": \"APPDATA/data\"\n}\n",
            "APPDATA/data" },
        { "empty provider, every text trimmed",
            { "", " gpt-x \n", "\t/opt/codex cli ", " HOME/my data ", std::nullopt },
            "{\n  \"provider\": \"codex\",\n  \"model\": \"gpt-x\",\n  \"codexCliPath\": \"/opt/codex cli\",\n"
            "  \"dataRoot\": \"HOME/my data\"\n}\n",
            "HOME/my data" },
        { "texts that need escaping, and some that do not",
            { "codex", "a/b:c", no_cli, "HOME/q\"uo\\te\td\xC3\xA9", std::nullopt },
            "{\n  \"provider\": \"codex\",\n  \"model\": \"a/b:c\",\n  \"codexCliPath\": \"" + no_cli + "\",\n"
            "  \"dataRoot\": \"HOME/q\\\"uo\\\\te\\td\xC3\xA9\"\n}\n",
            "HOME/q\"uo\\te\td\xC3\xA9" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RuntimeWorld world;
        KeychainLog keychain(keychain_path(world), {});
        DesktopAgentSettings settings = row.settings;
        if (settings.data_root)
            settings.data_root = replaced(*settings.data_root, "HOME", world.home().string());
        // Fixing the umask at 022 makes the new file's mode predictable; it is restored right
        // after the save.
        mode_t old_mask = ::umask(022);
        auto status = save_desktop_agent_settings(world.app(), world.state(), settings);
        ::umask(old_mask);
        ASSERT_TRUE(status) << status.error();

        std::string app_data = world.app_data_dir().string();
        std::string data_root = replaced(replaced(row.data_root, "APPDATA", app_data), "HOME", world.home().string());
        EXPECT_EQ(read_file(settings_file(world)),
            replaced(replaced(row.file, "APPDATA", app_data), "HOME", world.home().string()));
        // The save creates the data root folder, including its missing parents.
        EXPECT_TRUE(fs::is_directory(data_root));
        struct stat info {};
        ASSERT_EQ(::stat(settings_file(world).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u) << "a new file: 0666 less the umask";
        // A successful save leaves no temporary file behind.
        EXPECT_EQ(temporaries(world), std::vector<std::string> {});

        // The answer is a fresh status report of what was just written.
        EXPECT_EQ(status->settings_path, settings_file(world).string());
        // The report carries the normalised data root, which for the first row is the default
        // under the app data folder.
        EXPECT_EQ(status->data_root, data_root);
        auto reread = read_settings(world.app());
        ASSERT_TRUE(reread) << reread.error();
        EXPECT_EQ(status->provider, reread->provider);
        EXPECT_EQ(status->model, *reread->model);
        EXPECT_EQ(status->codex_cli_path, *reread->codex_cli_path);
        EXPECT_TRUE(keychain.stores().empty()) << "no key came with the save";
    }
}

TEST(SaveDesktopAgentSettings, AKeyGoesTrimmedToTheKeychainAndNeverIntoTheFile)
{
    struct Case {
        std::string name;
        std::optional<std::string> key;
        bool stored;
    };
    // An empty key, or one of blanks only, counts as no key, and nothing is stored.
    const std::vector<Case> cases = {
        { "no key", std::nullopt, false },
        { "an empty key", "", false },
        { "a key of blanks", " \t\n\xE3\x80\x80", false },
        { "a key with blanks around it", "  sk-or-v1-abc123 \n", true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RuntimeWorld world;
        // Lookups succeed, so the report that follows the save sees a key and the status is ready.
        KeychainLog keychain(keychain_path(world), { .find_exit = 0 });
        auto status = save_desktop_agent_settings(world.app(), world.state(),
            { "openrouter", std::nullopt, std::nullopt, std::nullopt, row.key });
        ASSERT_TRUE(status) << status.error();
        auto stores = keychain.stores();
        ASSERT_EQ(stores.size(), row.stored ? 1u : 0u);
        if (row.stored) {
            // The stored text holds the key without its padding, whether it went by argument or on
            // stdin.
            EXPECT_TRUE(stores[0].mentions("sk-or-v1-abc123"));
            EXPECT_FALSE(stores[0].mentions(" sk-or-v1-abc123"));
            EXPECT_FALSE(stores[0].mentions("sk-or-v1-abc123 "));
        }
        std::string file = read_file(settings_file(world));
        EXPECT_EQ(file.find("sk-or"), std::string::npos);
        EXPECT_EQ(file.find("openrouterApiKey"), std::string::npos);
        // The report after the save looks for a key without ever printing one.
        ASSERT_FALSE(keychain.runs().empty());
        // The last run is the report's lookup, made with account "default" and the service name.
        EXPECT_EQ(keychain.runs().back().arguments, (std::vector<std::string> { "find-generic-password", "-a",
                                                        "default", "-s", "app.quorvin.desktop.openrouter" }));
        EXPECT_TRUE(status->ready);
        EXPECT_EQ(status->detail, "OpenRouter key is stored in macOS Keychain.");
    }
}

TEST(SaveDesktopAgentSettings, AFailureAtAnyStepLeavesTheOldFileWhole)
{
    enum class Fault { none, no_tool, file_size, file_is_folder };
    struct Case {
        std::string name;
        DesktopAgentSettings settings; // HOME stands for the test's home folder
        KeychainLog::Answers keychain;
        Fault fault;
        std::string message;
        size_t stores; // keys that reached the keychain before the failure
    };
    // The stores column shows the order: the key is stored before the data root is created and the
    // file is written, so later failures still count one store. Keychain refusals pass on its
    // trimmed stderr, which may be empty. The other rows fail in the provider check, the data
    // root, the file write or the rename.
    const std::vector<Case> cases = {
        { "provider not accepted", { " Azure ", "m", std::nullopt, std::nullopt, "sk-key" }, {}, Fault::none,
            "unsupported desktop provider: azure", 0 },
        { "keychain refuses the key", { "openrouter", std::nullopt, std::nullopt, std::nullopt, "sk-key" },
            { .store_exit = 1, .store_err = "\n keychain is locked \n" }, Fault::none, "keychain is locked", 1 },
        { "keychain refuses without a word", { "openrouter", std::nullopt, std::nullopt, std::nullopt, "sk-key" },
            { .store_exit = 45 }, Fault::none, "", 1 },
        { "keychain tool cannot be started", { "openrouter", std::nullopt, std::nullopt, std::nullopt, "sk-key" },
            {}, Fault::no_tool, "No such file or directory", 0 },
        { "data root under a regular file", { "codex", std::nullopt, no_cli, "HOME/afile/data", "sk-key" }, {},
            Fault::none, "Not a directory", 1 },
        { "data root is a regular file", { "codex", std::nullopt, no_cli, "HOME/afile", std::nullopt }, {},
            Fault::none, "Not a directory", 0 },
        { "the disk takes no more", { "codex", std::nullopt, no_cli, std::nullopt, std::nullopt }, {},
            Fault::file_size, "File too large", 0 },
        { "a folder in the file's place", { "codex", std::nullopt, no_cli, std::nullopt, std::nullopt }, {},
            Fault::file_is_folder, "Is a directory", 0 },
    };
    // The old file the save must leave untouched in every row.
    const std::string old_file = "{\"provider\": \"openrouter\", \"model\": \"old/model\"}";
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RuntimeWorld world;
        // Left empty for the no_tool row, so no tool exists at the path.
        std::optional<KeychainLog> keychain;
        if (row.fault != Fault::no_tool)
            keychain.emplace(keychain_path(world), row.keychain);
        // A regular file that the data root rows try to use as a folder, or to create a folder
        // under.
        write_file(world.home() / "afile", "a regular file\n");
        fs::path file = settings_file(world);
        if (row.fault == Fault::file_is_folder) {
            fs::create_directories(file);
            write_file(file / "inside", "kept\n");
        } else {
            world.write_settings(old_file);
        }
        DesktopAgentSettings settings = row.settings;
        if (settings.data_root)
            settings.data_root = replaced(*settings.data_root, "HOME", world.home().string());

        Result<DesktopAgentStatus> status;
        {
            // A limit at the old file's size makes the save's write fail, with the signal ignored.
            // It is lifted when the scope ends, before the checks read anything.
            std::optional<FileSizeLimit> limit;
            if (row.fault == Fault::file_size)
                limit.emplace(old_file.size());
            status = save_desktop_agent_settings(world.app(), world.state(), settings);
        }
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), row.message);
        // With a folder in the file's place, that folder and its contents must still be there.
        if (row.fault == Fault::file_is_folder) {
            EXPECT_EQ(read_file(file / "inside"), "kept\n");
        } else {
            EXPECT_EQ(read_file(file), old_file);
        }
        EXPECT_EQ(read_file(world.home() / "afile"), "a regular file\n");
        // Even a failed save removes its temporary file.
        EXPECT_EQ(temporaries(world), std::vector<std::string> {});
        if (keychain) {
            EXPECT_EQ(keychain->stores().size(), row.stores);
        }
    }
}

TEST(SaveDesktopAgentSettings, WithoutAnAppDataFolderTheKeyIsStoredAndNothingIsWritten)
{
    struct Case {
        std::string name;
        bool home;
        std::string message;
    };
    // No home folder gives "unknown path". A regular file at home/Library gives "Not a directory",
    // which shows the app data folder is looked for under it.
    for (const Case& row : { Case { "no home folder", false, "unknown path" },
             Case { "home's Library is a regular file", true, "Not a directory" } }) {
        SCOPED_TRACE(row.name);
        TempDir home;
        TempDir resources;
        write_file(home / "Library", "not a folder\n");
        // The app is built directly so its home folder can be left out.
        webshell::App app("app.quorvin.desktop",
            webshell::Directories { row.home ? std::optional(home.path()) : std::nullopt, resources.path() });
        DesktopRuntimeState state;
        KeychainLog keychain(resources / "tools" / "security", {});
        auto status = save_desktop_agent_settings(app, state,
            { "openrouter", std::nullopt, std::nullopt, std::nullopt, " sk-key " });
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), row.message);
        EXPECT_EQ(keychain.stores().size(), 1u) << "the key is stored before the folder is looked for";
        EXPECT_EQ(read_file(home / "Library"), "not a folder\n");
    }
}

TEST(SaveDesktopAgentSettings, AnExistingFileKeepsItsModeAndAnotherSaveReplacesItWhole)
{
    RuntimeWorld world;
    KeychainLog keychain(keychain_path(world), {});
    // The old file is much longer than the new record, so the exact text check below would catch a
    // partial overwrite.
    world.write_settings(std::string(4000, ' ') + "{\"provider\": \"openrouter\"}");
    ::chmod(settings_file(world).c_str(), 0600);
    auto status = save_desktop_agent_settings(world.app(), world.state(),
        { "codex", "short", no_cli, "/tmp", std::nullopt });
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(read_file(settings_file(world)),
        "{\n  \"provider\": \"codex\",\n  \"model\": \"short\",\n  \"codexCliPath\": \"" + no_cli
            + "\",\n  \"dataRoot\": \"/tmp\"\n}\n");
    struct stat info {};
    ASSERT_EQ(::stat(settings_file(world).c_str(), &info), 0);
    // Checking all twelve mode bits shows the old 0600 mode is kept in full, not reset to the
    // umask's default.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

} // namespace
} // namespace quorvin
