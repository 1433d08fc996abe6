/*
 * Writes a shell script standing for an outside program, with its records in a sibling folder:
 * each run bumps a counter, rewrites the argument file, saves standard input, and replays the
 * stored output, error text and exit status. runs, arguments and input read those files back.
 */
#include "fake_tool.hpp"

#include "temp_dir.hpp"

#include <string>

namespace quorvin::testing {

FakeTool::FakeTool(const std::filesystem::path& folder, const std::string& name, FakeToolAnswer answer)
    : m_path(folder / name)
    , m_records(folder / (name + ".records"))
{
    // Output and error text live in files the script cats, so any bytes replay without being
    // quoted into the script.
    std::filesystem::create_directories(m_records);
    write_file(m_records / "out", answer.out);
    write_file(m_records / "err", answer.err);
    // Arguments are stored NUL-separated so that any text survives; standard input is only read
    // when it is not a terminal, so a developer's shell never blocks a test.
    std::string r = m_records.string();
    write_file(m_path,
        "#!/bin/sh\n"
        "n=$(cat '" + r + "/count' 2>/dev/null || echo 0)\n"
        "echo $((n + 1)) > '" + r + "/count'\n"
        ": > '" + r + "/args'\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + r + "/args'; done\n"
        "if [ -t 0 ]; then : > '" + r + "/stdin'; else cat > '" + r + "/stdin'; fi\n"
        "cat '" + r + "/out'\n"
        "cat '" + r + "/err' >&2\n"
        "exit " + std::to_string(answer.exit_code) + "\n");
    // owner_all gives the owner read, write and execute, which makes the script runnable.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
}

int FakeTool::runs() const
{
    auto count = read_file(m_records / "count");
    // Before any run there is no count file and read_file gives an empty string, hence 0; stoi
    // ignores the newline echo leaves.
    return count.empty() ? 0 : std::stoi(count);
}

std::vector<std::string> FakeTool::arguments() const
{
    std::vector<std::string> result;
    std::string all = read_file(m_records / "args");
    size_t start = 0;
    for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
        result.push_back(all.substr(start, end - start));
    return result;
}

std::string FakeTool::input() const
{
    return read_file(m_records / "stdin");
}

} // namespace quorvin::testing
