/*
 * Builds, in the parent before the fork, every array the child later walks: the candidate paths,
 * argv and envp, plus an optional working folder. search splits PATH, or the confstr default when
 * PATH is unset, on colons. merged_environment copies environ and then applies the overrides. The
 * constructor fills all the string vectors first and takes the null-terminated pointer arrays
 * last.
 */
#include "process/exec_plan.hpp"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

extern char** environ;

namespace quorvin::detail {

namespace {

// Points into each string's own buffer, so the strings must not change while the result is in use;
// the closing null is what execve expects.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// The PATH entries execvp would try, each joined with the name; an empty entry means the
// current folder, as it does for execvp.
std::vector<std::string> search(const std::string& name)
{
    std::string dirs;
    if (const char* path = std::getenv("PATH"))
        dirs = path;
    else {
        // The size confstr returns counts the terminating null. The string is sized for it and the
        // null is then popped. A size of zero leaves dirs empty, giving just the bare name.
        size_t size = confstr(_CS_PATH, nullptr, 0);
        dirs.resize(size);
        if (size > 0) {
            confstr(_CS_PATH, dirs.data(), size);
            dirs.pop_back();
        }
    }
    std::vector<std::string> result;
    size_t start = 0;
    while (true) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Example: dirs "/bin::/usr/bin" with name "ls" gives "/bin/ls", "ls", "/usr/bin/ls".
        result.push_back(dir.empty() ? name : dir + "/" + name);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

} // namespace

std::vector<std::string> merged_environment(char** inherited,
    const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::vector<std::string> env;
    for (char** entry = inherited; entry && *entry; ++entry)
        env.emplace_back(*entry);
    for (const auto& [name, value] : overrides) {
        auto same_name = [&](const std::string& entry) {
            // Requires '=' right after the name, so "PATHX=1" never matches PATH.
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0
                && entry[name.size()] == '=';
        };
        auto found = std::find_if(env.begin(), env.end(), same_name);
        if (found == env.end()) {
            env.push_back(name + "=" + value);
            continue;
        }
        *found = name + "=" + value;
        // A hand-made environment can hold a name twice; the child must see only our value.
        env.erase(std::remove_if(found + 1, env.end(), same_name), env.end());
    }
    return env;
}

ExecPlan::ExecPlan(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const ProcessOptions& options)
{
    std::string name = program.string();
    // A name holding a slash, or an empty one, is tried exactly as given.
    if (options.lookup == Lookup::search_path && !name.empty() && name.find('/') == std::string::npos)
        m_candidates = search(name);
    else
        m_candidates = { name };
    m_argv.push_back(name);
    m_argv.insert(m_argv.end(), arguments.begin(), arguments.end());
    m_env = merged_environment(environ, options.environment);
    if (options.working_directory)
        m_cwd = options.working_directory->string();
    // Taken only after every vector is complete, so no later push_back can reallocate under these
    // pointers.
    m_candidate_ptrs = pointers(m_candidates);
    m_argv_ptrs = pointers(m_argv);
    m_env_ptrs = pointers(m_env);
}

} // namespace quorvin::detail
