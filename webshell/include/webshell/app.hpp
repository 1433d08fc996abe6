#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace webshell {

template <class T>
using Result = std::expected<T, std::string>;

// Where an application finds its folders. The shell fills it from the process; a test can fill
// it by hand so that nothing depends on the machine's home folder.
struct Directories {
    std::optional<std::filesystem::path> home; // empty: no home folder could be found
    std::filesystem::path resource_dir;

    // HOME, else the password database; the resource folder is <prefix>/lib/<package> for an
    // executable installed as <prefix>/bin/<name>.
    static Directories of_process(std::string_view package_name);
};

// What the window-event hook is told, for every window.
enum class WindowEvent { close_requested, destroyed, focused, unfocused, moved, resized };

// A window as the application sees it. Implemented by the GTK layer.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Result<void> navigate(std::string_view url) = 0;
};

class WindowRegistry {
public:
    virtual ~WindowRegistry() = default;
    virtual Window* find(std::string_view label) const = 0;
};

// The handle to the running application that hooks and commands receive.
class App {
public:
    App(std::string identifier, Directories directories);

    const std::string& identifier() const { return m_identifier; }

    // home + "Library/Application Support" + identifier; "unknown path" without a home folder.
    // Nothing is created.
    Result<std::filesystem::path> app_data_dir() const;
    Result<std::filesystem::path> resource_dir() const;

    // Null when no window has that label, and always without a running shell.
    Window* get_window(std::string_view label) const;

    // One value per type, owned by the application for its whole life.
    template <class T>
    void manage(std::unique_ptr<T> value)
    {
        m_state[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(value));
    }

    // A missing value is a programming error: hooks and commands take their state as present.
    template <class T>
    T& state() const
    {
        auto found = m_state.find(std::type_index(typeid(T)));
        if (found == m_state.end())
            missing_state(typeid(T).name());
        return *static_cast<T*>(found->second.get());
    }

    void attach_windows(const WindowRegistry* windows) { m_windows = windows; }

private:
    [[noreturn]] static void missing_state(const char* type_name);

    std::string m_identifier;
    Directories m_directories;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_state;
    const WindowRegistry* m_windows = nullptr;
};

} // namespace webshell
