#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorvin {

struct DesktopAgentSettings;

// Where the agent runtime's files sit under the resource folder.
struct RuntimeLayout {
    std::filesystem::path node;       // desktop-runtime/node/bin/node
    std::filesystem::path app_dir;    // desktop-runtime/app, the runtime's working folder
    std::filesystem::path server;     // desktop-runtime/app/server.js
};

RuntimeLayout runtime_layout(const std::filesystem::path& resource_dir);

using Environment = std::vector<std::pair<std::string, std::string>>;

// The variables set over the inherited environment, in the runtime contract's order, up to and
// including the provider's model. The OpenRouter key, which comes last, is the caller's: it is
// read from the keychain only after everything before it is known.
Environment runtime_environment(uint16_t port, const DesktopAgentSettings& settings);

std::string runtime_url(uint16_t port);

} // namespace quorvin
