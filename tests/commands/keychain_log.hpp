#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvin::testing {

// A keychain tool that keeps every run, not just the last: a save stores the key and the status
// report then looks for it, and a test needs to see both. Runs with "find-generic-password"
// answer find_exit; any other run is a store and answers store_exit with store_err.
class KeychainLog {
public:
    struct Answers {
        int find_exit = 44;
        int store_exit = 0;
        std::string store_err {};
    };
    struct Run {
        std::vector<std::string> arguments;
        std::string input;
        bool is_store() const { return arguments.empty() || arguments.front() != "find-generic-password"; }
        bool mentions(const std::string& text) const;
    };

    KeychainLog(const std::filesystem::path& tool, Answers answers);

    std::vector<Run> runs() const;
    std::vector<Run> stores() const;

private:
    std::filesystem::path m_log;
};

} // namespace quorvin::testing
