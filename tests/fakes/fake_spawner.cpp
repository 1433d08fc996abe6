// Starts one child with the process helper and then dies of SIGKILL, so a test can see what
// becomes of the child when its parent dies without cleaning up.
//   fake_spawner independent|die_with_parent PROGRAM ARGS...
// Prints the child's process id and a line feed on standard output before it dies.
#include "process/process.hpp"

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 99;
    std::string lifetime = argv[1];
    quorvin::ProcessOptions options {
        .lifetime = lifetime == "die_with_parent" ? quorvin::Lifetime::die_with_parent
                                                  : quorvin::Lifetime::independent,
    };
    auto child = quorvin::spawn(argv[2], std::vector<std::string>(argv + 3, argv + argc), options);
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().c_str());
        return 98;
    }
    std::printf("%d\n", int(child->pid()));
    std::fflush(stdout);
    std::raise(SIGKILL);
}
