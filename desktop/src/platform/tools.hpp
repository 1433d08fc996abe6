#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace webshell {
class App;
}

namespace quorvin {

// Where the outside programs of the shell live on this platform. Functions that run a tool take
// its path from here through a parameter, so tests can hand them a fake.
struct PlatformTools {
    std::filesystem::path keychain; // speaks the command line of macOS's security(1)
    std::filesystem::path chooser;  // speaks osascript's "choose folder"
    std::vector<std::string> opener; // shows a folder in the file manager; the folder is appended
};

PlatformTools platform_tools(const webshell::App& app);

} // namespace quorvin
