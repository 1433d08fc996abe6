// Saving with a key against the real keychain tool of this platform, on a private keyring.
#include "commands/commands.hpp"

#include "settings/keychain.hpp"
#include "temp_dir.hpp"
#include "world.hpp"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

using testing::read_file;
using testing::RuntimeWorld;

// One world serves all four rows, so each row starts from the key the previous row left in the
// real keychain.
TEST(SaveDesktopAgentSettings, TheKeyReachesTheKeychainAndABlankKeyLeavesItThere)
{
    RuntimeWorld world;
    auto tool = world.resources() / "tools" / "security";
    std::filesystem::create_directories(tool.parent_path());
    // Links to the platform's real tool, so the key goes through the real keychain path and is
    // read back by the code under test.
    std::filesystem::create_symlink(QUORVIN_SECURITY_TOOL, tool);
    auto file = world.app_data_dir() / "desktop-settings.json";

    struct Case {
        std::optional<std::string> key;
        std::string stored;
    };
    // Row one stores the trimmed key; a blank key and no key at all both leave it in place; row
    // four replaces it.
    for (const Case& row : { Case { "  sk-or-v1-first \n", "sk-or-v1-first" }, Case { "   ", "sk-or-v1-first" },
             Case { std::nullopt, "sk-or-v1-first" }, Case { "sk-or-v1-second", "sk-or-v1-second" } }) {
        SCOPED_TRACE(row.key.value_or("(none)"));
        auto status = save_desktop_agent_settings(world.app(), world.state(),
            { "openrouter", std::nullopt, std::nullopt, std::nullopt, row.key });
        ASSERT_TRUE(status) << status.error();
        EXPECT_TRUE(status->openrouter_key_configured);
        EXPECT_TRUE(status->ready);
        EXPECT_EQ(status->detail, "OpenRouter key is stored in macOS Keychain.");
        auto key = read_openrouter_key(tool);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(*key, row.stored);
        // The key is kept only in the keychain and never written into the settings file.
        EXPECT_EQ(read_file(file).find("sk-or"), std::string::npos);
    }
}

} // namespace
} // namespace quorvin
