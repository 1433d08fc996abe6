#pragma once

// For tests only: drive a running shell from inside its own process.

#include "webshell/app.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace webshell::testing {

using namespace std::chrono_literals;

// Runs the main loop until done() holds or the deadline passes; tells which.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = 30s);

// Runs an async function body in the window's page (its own world) and gives its result as
// JSON text, or the script's error.
Result<std::string> run_script(Window& window, const std::string& body, std::chrono::milliseconds deadline = 30s);

std::string committed_uri(Window& window);
std::string loaded_uri(Window& window);
// Asks the window to close, as its close button does.
void close(Window& window);

struct WindowFacts {
    std::string title;
    int default_width = 0, default_height = 0;
    bool resizable = false;
    bool visible = false;
    int icon_count = 0;
    int largest_icon = 0;
    unsigned long xid = 0;
};
WindowFacts facts(Window& window);

} // namespace webshell::testing
