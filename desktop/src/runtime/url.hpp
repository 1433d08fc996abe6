#pragma once

#include "result.hpp"

#include <string_view>

namespace quorvin {

// Accepts an absolute http or https URL with a host a browser would take; the message is the
// parser's text or names what is missing.
[[nodiscard]] Result<void> check_web_url(std::string_view url);

} // namespace quorvin
