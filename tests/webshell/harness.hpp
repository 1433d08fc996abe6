#pragma once

#include "http_server.hpp"
#include "webshell/shell.hpp"
#include "webshell/testing.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvin::testing {

using Scenario = std::function<void(webshell::App&, webshell::Window&)>;

// Runs a real shell with one window labelled "main" on a built-in page. The scenario runs once
// that page has loaded; the window is then closed, unless the scenario closed it, and the event
// loop ends.
struct Harness {
    std::map<std::string, std::string> assets { { "/index.html", "<!doctype html><title>t</title>" } };
    std::string page = "index.html";
    bool bridge = true;
    std::vector<unsigned char> icon = std::vector<unsigned char>(512 * 512 * 4, 0x80);
    webshell::CommandHandler handler;
    std::vector<std::pair<std::string, webshell::WindowEvent>> events;

    webshell::Result<void> run(const Scenario& scenario);
    webshell::Config config() const;
};

// Calls the bridge from the page: {"ok":value} or {"error":text, "type":typeof text}.
std::string invoke_script(const std::string& command, const std::string& args_json = "{}");

} // namespace quorvin::testing
