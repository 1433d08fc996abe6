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

[[nodiscard]] Result<Launched> launch(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const ProcessOptions& options);

} // namespace quorvin::detail
