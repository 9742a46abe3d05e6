// One window per desktop on the D-Bus session bus: the first start owns a well-known
// name and answers org.freedesktop.Application.Activate on it (the interface that
// desktops use to activate an application); a later start finds the name taken and calls
// Activate, passing on the start-up identity that the desktop launched it with, so that
// the window may take the focus in the user's name. The calls arrive through GLib's
// default main context, which the window's event loop runs.
#include "single_window.h"

#include <gio/gio.h>

#include <string>

#include "log.h"
#include "session_bus_address.h"
#include "single_window_gtk.h"

namespace {

// Long enough for a busy window (a transmitter exchange blocks its loop for a while),
// short enough that a hung one does not hold the new start for long.
constexpr int kActivateTimeoutMs = 5000;
constexpr guint32 kDoNotQueue = 4;  // RequestName: fail rather than wait in line
constexpr guint32 kPrimaryOwner = 1;

// The keys of Activate's platform data that GApplication uses for the identities.
const char kDesktopStartupId[] = "desktop-startup-id";
const char kActivationToken[] = "activation-token";

const char kApplicationInterface[] =
    "<node>"
    "  <interface name='org.freedesktop.Application'>"
    "    <method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "  </interface>"
    "</node>";

GDBusConnection* connection;
guint registration;
std::function<void()> bringToFront;

// The object path that belongs to a well-known name: its dots become slashes.
std::string ObjectPath(const std::string& name)
{
    std::string path = "/" + name;
    for (char& c : path)
        if (c == '.')
            c = '/';
        else if (c == '-')
            c = '_';
    return path;
}

// A string entry of the platform data; empty when it is missing or of another type.
std::string Lookup(GVariant* platformData, const char* key)
{
    const gchar* text = nullptr;
    return g_variant_lookup(platformData, key, "&s", &text) ? text : "";
}

void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    if (g_strcmp0(method, "Activate") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
        return;
    }
    GVariant* platformData = g_variant_get_child_value(parameters, 0);
    const StartupIdentity identity = {Lookup(platformData, kDesktopStartupId),
                                      Lookup(platformData, kActivationToken)};
    g_variant_unref(platformData);
    if (bringToFront)
        PresentWithIdentity(identity, bringToFront);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// D-Bus strings are UTF-8: an identity that is not goes unsent, as GTK ignores it too.
void AddIdentity(GVariantBuilder* platformData, const char* key, const std::string& value)
{
    if (!value.empty() && g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr))
        g_variant_builder_add(platformData, "{sv}", key, g_variant_new_string(value.c_str()));
}

const GDBusInterfaceVTable kVTable = {OnMethodCall, nullptr, nullptr, {}};

bool Register(const std::string& path, GError** error)
{
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kApplicationInterface, error);
    if (!node)
        return false;
    registration = g_dbus_connection_register_object(connection, path.c_str(), node->interfaces[0],
                                                     &kVTable, nullptr, nullptr, error);
    g_dbus_node_info_unref(node);
    return registration != 0;
}

// True when this connection now owns the name; false when another does or on an error.
bool RequestName(const std::string& name, GError** error)
{
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kActivateTimeoutMs, nullptr, error);
    if (!reply)
        return false;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer == kPrimaryOwner;
}

bool Activate(const std::string& name, const std::string& path, GError** error)
{
    GVariantBuilder platformData;
    g_variant_builder_init(&platformData, G_VARIANT_TYPE_VARDICT);
    AddIdentity(&platformData, kDesktopStartupId, LaunchIdentity().desktopStartupId);
    AddIdentity(&platformData, kActivationToken, LaunchIdentity().activationToken);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, name.c_str(), path.c_str(), "org.freedesktop.Application", "Activate",
        g_variant_new("(a{sv})", &platformData), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kActivateTimeoutMs, nullptr, error);
    if (reply)
        g_variant_unref(reply);
    return reply != nullptr;
}

}  // namespace

DesktopClaim ClaimDesktopWindow(const std::string& name, std::function<void()> bring_to_front)
{
    const std::string address = session_bus_address();
    if (address.empty())
        return DesktopClaim::Unshared;
    GError* error = nullptr;
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    DesktopClaim claim = DesktopClaim::Unshared;
    const std::string path = ObjectPath(name);
    // Registered before the name is taken, so that no request finds the name without
    // the object.
    if (connection && Register(path, &error)) {
        bringToFront = std::move(bring_to_front);
        if (RequestName(name, &error))
            return DesktopClaim::Claimed;
        if (!error && Activate(name, path, &error))
            claim = DesktopClaim::HandedOver;
    }
    if (error) {
        log_line("Could not look for a window already open on this desktop: %s\n", error->message);
        g_error_free(error);
    }
    ReleaseDesktopWindow();
    return claim;
}

void ReleaseDesktopWindow()
{
    if (!connection)
        return;
    if (registration)
        g_dbus_connection_unregister_object(connection, registration);
    registration = 0;
    // Closing the connection gives the name back at once.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    connection = nullptr;
    bringToFront = nullptr;
}
