#pragma once

#include "identity.hpp"
#include "result.hpp"

#include <webshell/shell.hpp>

namespace quorvin {

// The application's identity, its one window, its built-in page and its icon, all fixed when the
// program is built.
Result<webshell::Config> app_config();

} // namespace quorvin
