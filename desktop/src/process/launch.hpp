#pragma once

#include "process/fd.hpp"
#include "process/process.hpp"

namespace quorvin::detail {

// A started child with our ends of the pipes that the options asked for; an end is empty when
// its stream is null or inherited.
struct Launched {
    Child child;
    UniqueFd input;  // write end of the child's standard input
    UniqueFd output; // read end of its standard output
    UniqueFd error;  // read end of its standard error
};

// Detached: the child forked here only hands the program over and exits; Launched::child is
// that middle process, which the caller reaps.
enum class Start { owned, detached };

[[nodiscard]] Result<Launched> launch(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const ProcessOptions& options, Start start = Start::owned);

} // namespace quorvin::detail
