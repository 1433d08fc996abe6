/*
 * Builds the fake keychain tool and reads back what it was asked. The constructor writes a shell
 * script at the tool's path that appends every run to a log beside it and exits by the given
 * Answers. runs() splits that log on NUL bytes into Run records, and stores() keeps the runs that
 * were not lookups. The log is emptied on construction, so runs() sees only the calls made after
 * it.
 */
#include "keychain_log.hpp"

#include "temp_dir.hpp"

namespace quorvin::testing {

bool KeychainLog::Run::mentions(const std::string& text) const
{
    // Searches standard input too, so a key passed on stdin or as an argument is found either way.
    if (input.find(text) != std::string::npos)
        return true;
    for (const auto& argument : arguments)
        if (argument.find(text) != std::string::npos)
            return true;
    return false;
}

// The log and the error text sit beside the tool, named after it with ".log" and ".err".
KeychainLog::KeychainLog(const std::filesystem::path& tool, Answers answers)
    : m_log(tool.string() + ".log")
{
    std::filesystem::create_directories(tool.parent_path());
    write_file(m_log, "");
    // A store prints this file to stderr, so the error text can hold any bytes without shell
    // quoting.
    write_file(tool.string() + ".err", answers.store_err);
    // Fields are NUL-separated: "run", then "arg" and a value per argument, then "input" and
    // standard input, then "end".
    write_file(tool,
        "#!/bin/sh\n"
        "log='" + m_log.string() + "'\n"
        "{ printf 'run\\0'; for a in \"$@\"; do printf 'arg\\0%s\\0' \"$a\"; done; printf 'input\\0';\n"
        "  if [ ! -t 0 ]; then cat; fi; printf '\\0end\\0'; } >> \"$log\"\n"
        "if [ \"$1\" = find-generic-password ]; then exit " + std::to_string(answers.find_exit) + "; fi\n"
        "cat '" + tool.string() + ".err' >&2\n"
        "exit " + std::to_string(answers.store_exit) + "\n");
    // Owner read, write and execute, so the script can be run as the tool.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
}

std::vector<KeychainLog::Run> KeychainLog::runs() const
{
    std::vector<std::string> fields;
    std::string all = read_file(m_log);
    size_t start = 0;
    // Splits on each NUL; text after the last NUL is dropped.
    for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(all.substr(start, end - start));
    std::vector<Run> runs;
    // "arg" and "input" take the field after them; "end" and anything else are skipped. Fields
    // that come before the first "run" are ignored.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == "run")
            runs.emplace_back();
        else if (fields[i] == "arg" && i + 1 < fields.size() && !runs.empty())
            runs.back().arguments.push_back(fields[++i]);
        else if (fields[i] == "input" && i + 1 < fields.size() && !runs.empty())
            runs.back().input = fields[++i];
    }
    return runs;
}

std::vector<KeychainLog::Run> KeychainLog::stores() const
{
    std::vector<Run> stores;
    for (auto& run : runs())
        if (run.is_store())
            stores.push_back(run);
    return stores;
}

} // namespace quorvin::testing
