#pragma once

#include <string>
#include <vector>

namespace quorvin::keychain_tool {

// Exit statuses: the shell relies only on zero or not; 44 for a missing item matches the tool
// this one stands in for, so scripts written against either read the same.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_not_found = 44;
inline constexpr int exit_duplicate = 45;

// Runs one command given as words, the command's name first, and gives its exit status.
int run_command(const std::vector<std::string>& words);

// Reads commands from standard input, one per line, and gives the last one's status. A last
// line without a line feed is not run, as with the original tool.
int run_interactive();

} // namespace quorvin::keychain_tool
