#include "commands/atomic_write.hpp"
#include "commands/commands.hpp"

#include "world.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvin {
namespace {

using testing::RuntimeWorld;

namespace fs = std::filesystem;

size_t count_temporaries(const fs::path& folder)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(temporary_file_prefix("desktop-settings.json")))
            ++count;
    return count;
}

// A child saves two records in turn, as fast as it can, and is killed with SIGKILL at a random
// moment; round after round, the settings must read as one record or the other, and what a
// killed save leaves behind must never grow beyond the one file it had in flight.
TEST(SaveDesktopAgentSettings, ASaveKilledAtAnyMomentLeavesAFileThatReads)
{
    RuntimeWorld world; // no keychain tool: the report after each save fails to start it at once
    // The second record is large, so a good share of the kills land while it is being written.
    const std::vector<DesktopAgentSettings> records = {
        { "codex", "model-one", "/nonexistent/codex", (world.home() / "one").string(), std::nullopt },
        { "openrouter", std::string(256 * 1024, 'm'), "/nonexistent/codex", (world.home() / "two").string(),
            std::nullopt },
    };
    std::vector<DesktopAgentSettings> normal;
    for (const auto& record : records) {
        auto normalised = normalize_settings(world.app(), record);
        ASSERT_TRUE(normalised) << normalised.error();
        normal.push_back(*normalised);
    }
    ASSERT_TRUE(save_desktop_agent_settings(world.app(), world.state(), records[0]));

    const unsigned seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause_us(0, 30'000);
    const auto time_budget = std::chrono::seconds(90);
    const auto started = std::chrono::steady_clock::now();
    int rounds = 0;
    int rounds_in_flight = 0;
    while (rounds < 150 && std::chrono::steady_clock::now() - started < time_budget) {
        ++rounds;
        pid_t saver = ::fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            for (size_t i = 1;; ++i)
                if (!save_desktop_agent_settings(world.app(), world.state(), records[i % 2]))
                    ::_exit(3);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
        ::kill(saver, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(saver, &status, 0), saver);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver failed on its own";

        auto settings = read_settings(world.app());
        ASSERT_TRUE(settings) << "round " << rounds << ": " << settings.error();
        ASSERT_TRUE(*settings == normal[0] || *settings == normal[1]) << "round " << rounds;
        size_t left = count_temporaries(world.app_data_dir());
        ASSERT_LE(left, 1u) << "round " << rounds;
        rounds_in_flight += int(left);
    }
    std::cout << rounds << " rounds, " << rounds_in_flight << " killed with a file in flight\n";
    EXPECT_GE(rounds, 50);

    ASSERT_TRUE(save_desktop_agent_settings(world.app(), world.state(), records[0]));
    EXPECT_EQ(count_temporaries(world.app_data_dir()), 0u);
    EXPECT_EQ(read_settings(world.app()), normal[0]);
}

} // namespace
} // namespace quorvin
