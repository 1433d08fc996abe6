#include "identity.hpp"
#include "runtime/runtime.hpp"
#include "runtime/url.hpp"
#include "webshell/app.hpp"

namespace quorvin {

Result<void> navigate_main(webshell::App& app, std::string_view url)
{
    webshell::Window* window = app.get_window(main_window_label);
    // The window may already have been closed: there is nothing left to point anywhere.
    if (!window)
        return {};
    if (auto parsed = check_web_url(url); !parsed)
        return failure(parsed.error());
    if (auto navigated = window->navigate(url); !navigated)
        return failure(navigated.error());
    return {};
}

} // namespace quorvin
