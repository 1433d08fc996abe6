#pragma once

#include "webshell/shell.hpp"

#include <optional>

namespace quorvin {

// The bridge's command handler: runs one of the shell's five commands, or answers nothing for
// any other name so that the bridge reports it as not found. Names match byte for byte.
std::optional<webshell::Reply> dispatch_command(webshell::App& app, const webshell::Invocation& call);

} // namespace quorvin
