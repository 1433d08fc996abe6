/*
 * A lone -i starts interactive mode; otherwise all arguments form one command.
 */
#include "commands.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace quorvin::keychain_tool;
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 1 && words[0] == "-i")
        return run_interactive();
    return run_command(words);
}
