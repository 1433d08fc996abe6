/*
 * Stores and looks up generic-password items in the Secret Service using libsecret's synchronous
 * calls. Each public call opens its own service connection and searches for items that match both
 * attributes. add_item then updates the matches or stores a new item in the default collection,
 * and find_item reads the first match's secret. GLib errors become one-line messages, and owned
 * GLib objects are released by unique_ptr deleters.
 */
#include "secret_items.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace quorvin::keychain_tool {

namespace {

// Matching on the two attributes alone, not on a schema name, finds items that other clients
// stored under another schema or none (secret-tool store service S account A).
const SecretSchema schema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// GLib's messages describe the bus or the service, never a secret; they are kept to one line.
std::string describe(const GError* error)
{
    // A missing error or message falls back to generic text, and line breaks become spaces so that
    // complain prints exactly one line.
    std::string text = error && error->message ? error->message : "the Secret Service failed";
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

struct ListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ListFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

Result<ItemList> search(SecretService* service, const ItemAddress& address, int flags)
{
    std::unique_ptr<GHashTable, HashTableUnref> attributes(secret_attributes_build(&schema,
        "service", address.service.c_str(), "account", address.account.c_str(), nullptr));
    GError* raw = nullptr;
    // SECRET_SEARCH_ALL returns every match rather than just one, and SECRET_SEARCH_UNLOCK asks
    // the service to unlock locked matches.
    ItemList found(secret_service_search_sync(service, &schema, attributes.get(),
        SecretSearchFlags(flags | SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &raw));
    // Wrapping the raw error frees it on every return path.
    ErrorPtr error(raw);
    if (error)
        return failure(describe(error.get()));
    // No match is not an error: the list is then null, and callers test it for that.
    return found;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

Result<std::unique_ptr<SecretService, ObjectUnref>> connect()
{
    GError* raw = nullptr;
    // An open session is what lets secret values be sent and received.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service)
        return failure(describe(error.get()));
    return std::unique_ptr<SecretService, ObjectUnref>(service);
}

} // namespace

Result<Stored> add_item(const AddRequest& request)
{
    auto service = connect();
    if (!service)
        return failure(service.error());
    auto existing = search(service->get(), request.address, SECRET_SEARCH_NONE);
    if (!existing)
        return failure(existing.error());

    GError* raw = nullptr;
    // A non-null list means at least one item matched.
    if (*existing) {
        if (!request.update)
            return Stored::exists;
        // Every match is updated in place, so no stale copy is left for a later lookup to find.
        SecretValue* value = secret_value_new(request.password.data(), gssize(request.password.size()), "text/plain");
        // The loop stops at the first error; items updated before that error keep the new
        // password.
        for (GList* item = existing->get(); item && !raw; item = item->next)
            secret_item_set_secret_sync(SECRET_ITEM(item->data), value, nullptr, &raw);
        secret_value_unref(value);
        ErrorPtr error(raw);
        if (error)
            return failure(describe(error.get()));
        // A failure to create the secret value is not checked here.
        return Stored::updated;
    }

    SecretValue* value = secret_value_new(request.password.data(), gssize(request.password.size()), "text/plain");
    std::unique_ptr<GHashTable, HashTableUnref> attributes(secret_attributes_build(&schema,
        "service", request.address.service.c_str(), "account", request.address.account.c_str(), nullptr));
    // The request's label names the new item, and the password is stored as text/plain.
    secret_service_store_sync(service->get(), &schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
        request.label.c_str(), value, nullptr, &raw);
    secret_value_unref(value);
    ErrorPtr error(raw);
    if (error)
        return failure(describe(error.get()));
    return Stored::created;
}

Result<std::optional<std::string>> find_item(const ItemAddress& address)
{
    auto service = connect();
    if (!service)
        return failure(service.error());
    auto found = search(service->get(), address, SECRET_SEARCH_LOAD_SECRETS);
    if (!found)
        return failure(found.error());
    // An empty optional tells "not found" apart from a failure.
    if (!*found)
        return std::optional<std::string>();
    // SECRET_SEARCH_LOAD_SECRETS loaded the secret together with the search, so only the first
    // item's value is read here.
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(found->get()->data));
    if (!value)
        return failure("the item's secret could not be loaded");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The string is built from the length, not from a null terminator.
    std::string secret(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
}

} // namespace quorvin::keychain_tool
