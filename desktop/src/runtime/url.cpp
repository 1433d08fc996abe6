#include "runtime/url.hpp"

#include <glib.h>
#include <string>

namespace quorvin {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Characters that a web browser refuses in a host name, which GLib's generic URI syntax lets
// through (it takes "a b" as a host).
bool valid_domain(std::string_view host)
{
    for (unsigned char c : host)
        if (is_control(c) || std::string_view(" #%/:<>?@[\\]^|").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

} // namespace

// No packaged parser follows the WHATWG URL Standard here, so GLib's RFC 3986 parser does the
// parsing and the checks below close the gaps that matter for a page address.
Result<void> check_web_url(std::string_view url)
{
    std::string text(url);
    for (unsigned char c : text)
        if (is_control(c))
            return failure("URL contains a control character");
    g_autoptr(GError) error = nullptr;
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri)
        return failure(error->message);
    std::string_view scheme = g_uri_get_scheme(uri);
    if (scheme != "http" && scheme != "https")
        return failure("URL scheme is not http or https: " + std::string(scheme));
    const char* host = g_uri_get_host(uri);
    if (!host || !*host)
        return failure("URL has no host");
    // GLib has already checked an IPv6 literal, the only host with a colon it passes.
    std::string_view name = host;
    if (name.find(':') == std::string_view::npos && !valid_domain(name))
        return failure("URL host is not valid: " + std::string(name));
    return {};
}

} // namespace quorvin
