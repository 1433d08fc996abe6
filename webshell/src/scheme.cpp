#include "shell.hpp"

#include <gio/gio.h>

namespace webshell {

namespace {

void builtin_request_cb(WebKitURISchemeRequest* request, gpointer data)
{
    const Config& config = *static_cast<const Config*>(data);
    g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    std::string path = uri ? g_uri_get_path(uri) : "";
    if (path.empty() || path == "/")
        path = "/index.html";

    // The handler is called for any host: only the one the program uses gets the assets.
    const Asset* found = nullptr;
    if (host && config.host == host)
        for (const auto& asset : config.assets)
            if (asset.key == path)
                found = &asset;
    if (!found) {
        g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    // Served byte for byte from the program's own read-only data, with no content security policy.
    GInputStream* stream = g_memory_input_stream_new_from_data(found->bytes.data(), gssize(found->bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(found->bytes.size()));
    webkit_uri_scheme_response_set_content_type(response, found->mime_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

} // namespace

void register_builtin_scheme(WebKitWebContext* context, const Config& config)
{
    // Secure and CORS-enabled so the pages behave as served over https; registering the scheme
    // as local would break their same-origin requests.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());
    webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), builtin_request_cb,
        const_cast<Config*>(&config), nullptr);
}

} // namespace webshell
