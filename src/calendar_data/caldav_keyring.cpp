// The CalDAV passwords, in the desktop's keyring through the Secret Service: one item per
// account with the attributes server and user, never in a file of ours.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <mutex>

#include "calendar_data/caldav.h"

namespace quorvel::calendar_data::caldav {

namespace {

// The refresh reads several calendars at once: one keyring call at a time.
std::mutex g_keyring;

// An item is found by its schema name together with the server and user attributes, so changing
// any of these names would leave passwords already stored out of reach. Storing again under the
// same pair replaces the item.
const SecretSchema* schema() {
    // The entry with a null name ends the attribute list. The object is static because the pointer
    // handed out must outlive this call.
    static const SecretSchema s = {"org.quorvel.CalDAV",
                                   SECRET_SCHEMA_NONE,
                                   {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Frees the GError when the scope ends, also when an exception leaves it; message() copies the
// text, so the thrown error does not depend on it. Use one holder per call, since GLib expects the
// error pointer to be null on entry.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    std::string message() const { return error && error->message ? error->message : ""; }
};

// Whether a Secret Service answers on the session bus, or can be started there.
bool service_on_bus() {
    ErrorHolder e;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
    if (!bus) return false;
    bool found = false;
    // The second question is asked only when the first finds no owner. A keyring that is installed
    // but not yet started has no owner, yet appears among the activatable names and so counts as
    // found.
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        ErrorHolder call_error;
        bool has_owner = std::string(method) == "NameHasOwner";
        // Each call waits at most 5000 ms, and callers hold g_keyring meanwhile, so the two
        // questions can keep other keyring calls waiting for about ten seconds.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            has_owner ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &call_error.error);
        // A failed call is not taken as a "no": the loop goes on to the next question.
        if (!reply) continue;
        if (has_owner) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            found = owned;
        } else {
            GVariantIter* names = nullptr;
            g_variant_get(reply, "(as)", &names);
            const gchar* name = nullptr;
            // "&s" lends a pointer into the reply instead of copying, so the names must be read
            // before the reply is released.
            while (g_variant_iter_next(names, "&s", &name))
                if (std::string(name) == "org.freedesktop.secrets") found = true;
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (found) break;
    }
    g_object_unref(bus);
    return found;
}

// Catches a service that went away between service_on_bus and the keyring call itself. A null
// error gives false, so callers may pass theirs unchecked.
bool means_no_service(const GError* error) {
    return error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                     g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
}

}  // namespace

void store_password(const Account& account) {
    std::lock_guard lock(g_keyring);
    if (!service_on_bus()) throw NoKeyring(NO_KEYRING);
    ErrorHolder e;
    std::string label = "Quorvel CalDAV: " + account_name(account.server, account.user);
    // The attributes are a variable argument list of name and value pairs; the final nullptr ends
    // it and must stay.
    gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), account.password.c_str(), nullptr,
        &e.error, "server", account.server.c_str(), "user", account.user.c_str(), nullptr);
    // Tested before the general failure, because ok is false in both cases and only this one
    // should become NoKeyring.
    if (means_no_service(e.error)) throw NoKeyring(NO_KEYRING);
    if (!ok) throw Error("Could not store the password in the keyring: " + e.message());
}

std::optional<std::string> lookup_password(const std::string& server, const std::string& user) {
    std::lock_guard lock(g_keyring);
    if (!service_on_bus()) throw NoKeyring(NO_KEYRING);
    ErrorHolder e;
    // A null result means either a failure or that no item matches. The errors are therefore ruled
    // out first, and only then does null become nullopt.
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &e.error, "server",
                                                server.c_str(), "user", user.c_str(), nullptr);
    if (means_no_service(e.error)) throw NoKeyring(NO_KEYRING);
    if (e.error) throw Error("Could not read the keyring: " + e.message());
    if (!secret) return std::nullopt;
    std::string out(secret);
    // The text has been copied into out; libsecret's own buffer must go back through its own
    // function, which wipes it before freeing.
    secret_password_free(secret);
    return out;
}

bool remove_password(const std::string& server, const std::string& user) {
    std::lock_guard lock(g_keyring);
    if (!service_on_bus()) throw NoKeyring(NO_KEYRING);
    ErrorHolder e;
    // FALSE without an error means that no item matched, which the caller gets as false rather
    // than as an exception.
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &e.error, "server",
                                                  server.c_str(), "user", user.c_str(), nullptr);
    if (e.error) throw Error("Could not change the keyring: " + e.message());
    return removed;
}

// Without a service the result is an empty list, where the three functions above raise NoKeyring.
std::vector<AccountKey> stored_accounts() {
    std::lock_guard lock(g_keyring);
    std::vector<AccountKey> out;
    if (!service_on_bus()) return out;
    ErrorHolder e;
    // An empty attribute table leaves the schema name as the only condition, so the search covers
    // all accounts. SECRET_SEARCH_ALL is needed to get more than the first match; the flags ask
    // neither for unlocking nor for the passwords themselves.
    GHashTable* none = g_hash_table_new(g_str_hash, g_str_equal);
    GList* found =
        secret_password_searchv_sync(schema(), none, SECRET_SEARCH_ALL, nullptr, &e.error);
    g_hash_table_unref(none);
    for (GList* l = found; l; l = l->next) {
        GHashTable* attrs = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data));
        auto* server = static_cast<const char*>(g_hash_table_lookup(attrs, "server"));
        auto* user = static_cast<const char*>(g_hash_table_lookup(attrs, "user"));
        // server and user point into attrs, so they are copied into the list before the table is
        // released.
        if (server && user) out.push_back({server, user});
        g_hash_table_unref(attrs);
    }
    g_list_free_full(found, g_object_unref);
    return out;
}

}  // namespace quorvel::calendar_data::caldav
