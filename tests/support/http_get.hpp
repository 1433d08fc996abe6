#pragma once

#include "result.hpp"

#include <cstdint>
#include <string>

namespace quorvin::testing {

struct HttpAnswer {
    int status = 0;
    std::string head; // status line and header lines
    std::string body;
};

// One HTTP/1.0 GET to 127.0.0.1:port, read to the end; gives up after ten seconds.
[[nodiscard]] Result<HttpAnswer> http_get(uint16_t port, const std::string& target);

} // namespace quorvin::testing
