#pragma once

#include "process/process.hpp"

#include <string>
#include <vector>

namespace quorvin::detail {

// Everything the child needs between fork and exec, built beforehand: the child may not
// allocate, so it only walks these arrays.
class ExecPlan {
public:
    ExecPlan(const std::filesystem::path& program, const std::vector<std::string>& arguments,
        const ProcessOptions& options);

    // Paths to try in order: one for an exact program, one per PATH entry when searching.
    char* const* candidates() const { return m_candidate_ptrs.data(); }
    char* const* argv() const { return m_argv_ptrs.data(); }
    char* const* envp() const { return m_env_ptrs.data(); }
    const char* working_directory() const { return m_cwd.empty() ? nullptr : m_cwd.c_str(); }

private:
    std::vector<std::string> m_candidates;
    std::vector<std::string> m_argv;
    std::vector<std::string> m_env;
    std::vector<char*> m_candidate_ptrs;
    std::vector<char*> m_argv_ptrs;
    std::vector<char*> m_env_ptrs;
    std::string m_cwd;
};

// The inherited environment with each pair set over it in order: a name already present keeps
// its place and takes the new value, a new name is appended.
std::vector<std::string> merged_environment(char** inherited,
    const std::vector<std::pair<std::string, std::string>>& overrides);

} // namespace quorvin::detail
