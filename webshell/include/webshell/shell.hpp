#pragma once

#include "webshell/app.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace webshell {

struct WindowConfig {
    std::string label;
    std::string title;
    std::string page; // path on the built-in scheme, e.g. "index.html"
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool visible = true;
    bool bridge = true; // false: an ordinary browser window, with no window.<bridge_name>
};

// A file served on the built-in scheme, byte for byte, under its key (e.g. "/index.html").
struct Asset {
    std::string key;
    std::span<const unsigned char> bytes;
    std::string mime_type;
};

// Straight RGBA, 8 bits a channel, rows without padding.
struct Icon {
    int width = 0;
    int height = 0;
    std::span<const unsigned char> rgba;
};

struct Config {
    std::string identifier;   // reverse-domain; names the app data folder
    std::string package_name; // resources live in <prefix>/lib/<package_name>
    std::string product_name; // what the desktop shows
    std::string version;
    std::string scheme;       // the built-in page scheme, e.g. "myapp"
    std::string host = "localhost";
    std::string bridge_name; // page script calls window.<bridge_name>.invoke(command, args)
    std::vector<WindowConfig> windows;
    std::vector<Asset> assets;
    Icon icon;
};

struct Invocation {
    std::string command;
    nlohmann::json args; // always an object
    Window& window;
};

// Ordered, so an answer keeps its keys in the order the command wrote them.
using Reply = Result<nlohmann::ordered_json>;
// Empty when the command is not one of the handler's: the bridge then answers "not found".
using CommandHandler = std::function<std::optional<Reply>(App&, const Invocation&)>;
using SetupHook = std::function<Result<void>(App&)>;
using WindowEventHook = std::function<void(App&, Window&, WindowEvent)>;

// The bridge's refusal of a malformed argument, in the form callers of every command see.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key(std::string_view command, std::string_view key);

class Builder {
public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;

    template <class T>
    Builder& manage(std::unique_ptr<T> value)
    {
        auto held = std::make_shared<std::unique_ptr<T>>(std::move(value));
        m_managers.push_back([held](App& app) { app.manage(std::move(*held)); });
        return *this;
    }
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHook hook);
    Builder& invoke_handler(CommandHandler handler);
    // Where the application's folders are, in place of those found from the process (tests).
    Builder& directories(Directories directories);

    // Opens the configured windows, calls the setup hook and runs the event loop on this thread
    // until the last window is gone. An error only when the shell cannot start (no display, say).
    Result<void> run(Config config);

private:
    std::vector<std::function<void(App&)>> m_managers;
    SetupHook m_setup;
    WindowEventHook m_window_event;
    CommandHandler m_invoke;
    std::optional<Directories> m_directories;
};

} // namespace webshell
