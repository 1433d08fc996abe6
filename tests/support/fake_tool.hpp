#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvin::testing {

struct FakeToolAnswer {
    int exit_code = 0;
    std::string out; // bytes printed on standard output
    std::string err; // bytes printed on standard error
};

// A shell script standing in for an outside program: it records its arguments and standard
// input and answers with a chosen exit status and output.
class FakeTool {
public:
    FakeTool(const std::filesystem::path& folder, const std::string& name, FakeToolAnswer answer = {});

    const std::filesystem::path& path() const { return m_path; }
    int runs() const;
    // Of the last run: one entry per argument.
    std::vector<std::string> arguments() const;
    std::string input() const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_records;
};

} // namespace quorvin::testing
