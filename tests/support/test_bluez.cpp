// A stand-in for BlueZ in tests: owns org.bluez on the system bus, serves
// org.freedesktop.DBus.ObjectManager at "/" and shows the media players of phones
// (org.bluez.MediaPlayer1 with its properties Status and Track) as BlueZ does: a player
// that comes is told with InterfacesAdded, one that goes with InterfacesRemoved, a new
// song or status with PropertiesChanged on the player's object. The test drives it with
// commands on standard input, one a line, each answered on standard output with "ok" or
// "error: <why>":
//
//   connect PATH         a phone's player appears at PATH, "stopped", with no track
//   track PATH VALUE     its Track, a{sv} in GVariant text form ({'Title': <'x'>, ...})
//   status PATH STATUS   its Status: playing, paused, stopped...
//   disconnect PATH      the player goes away
//   quit                 exit, releasing the name; so does the end of standard input
//
// "ready" is printed once the name is owned.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "driven_program.h"

namespace {

using driven_program::answer;

const char kPlayerInterface[] = "org.bluez.MediaPlayer1";
const char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";

const char kIntrospection[] =
    "<node>"
    " <interface name='org.freedesktop.DBus.ObjectManager'>"
    "  <method name='GetManagedObjects'>"
    "   <arg name='objects' type='a{oa{sa{sv}}}' direction='out'/>"
    "  </method>"
    "  <signal name='InterfacesAdded'>"
    "   <arg name='object' type='o'/>"
    "   <arg name='interfaces' type='a{sa{sv}}'/>"
    "  </signal>"
    "  <signal name='InterfacesRemoved'>"
    "   <arg name='object' type='o'/>"
    "   <arg name='interfaces' type='as'/>"
    "  </signal>"
    " </interface>"
    "</node>";

struct Player {
    std::string status = "stopped";
    GVariant* track = nullptr;  // a{sv}, owned
};

std::map<std::string, Player> players;  // by object path
GDBusConnection* bus;

// The player's properties, a{sv}, floating.
GVariant* properties_of(const Player& player)
{
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "Status",
                          g_variant_new_string(player.status.c_str()));
    g_variant_builder_add(&properties, "{sv}", "Track", player.track);
    return g_variant_builder_end(&properties);
}

// An object's interfaces with their properties, a{sa{sv}}, floating.
GVariant* interfaces_of(const Player& player)
{
    GVariantBuilder interfaces;
    g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&interfaces, "{s@a{sv}}", kPlayerInterface, properties_of(player));
    return g_variant_builder_end(&interfaces);
}

void emit(const char* path, const char* interface, const char* member, GVariant* parameters)
{
    g_dbus_connection_emit_signal(bus, nullptr, path, interface, member, parameters, nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer)
{
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
    for (const auto& [path, player] : players)
        g_variant_builder_add(&objects, "{o@a{sa{sv}}}", path.c_str(), interfaces_of(player));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{oa{sa{sv}}})", &objects));
}

// PropertiesChanged of the player at `path` with one property.
void tell_changed(const std::string& path, const char* name, GVariant* value)
{
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&changed, "{sv}", name, value);
    const gchar* invalidated[] = {nullptr};
    emit(path.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new("(sa{sv}^as)", kPlayerInterface, &changed, invalidated));
}

void run(const std::string& line)
{
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    const size_t gap = rest.find(' ');
    const std::string path = rest.substr(0, gap);
    const std::string value = gap == std::string::npos ? "" : rest.substr(gap + 1);
    if (verb == "quit") {
        driven_program::stop();
        return;
    }
    if (!g_variant_is_object_path(path.c_str())) {
        answer(("error: not an object path: " + path).c_str());
        return;
    }
    const auto it = players.find(path);
    if (verb == "connect" && it == players.end()) {
        Player& player = players[path];
        player.track = g_variant_ref_sink(g_variant_new("a{sv}", nullptr));
        emit("/", kObjectManager, "InterfacesAdded",
             g_variant_new("(o@a{sa{sv}})", path.c_str(), interfaces_of(player)));
        answer("ok");
    } else if (verb == "appear" && it == players.end()) {
        // A phone that plays the track `value` and whose signals were all lost: only
        // GetManagedObjects shows it.
        GVariant* track =
            g_variant_parse(G_VARIANT_TYPE_VARDICT, value.c_str(), nullptr, nullptr, nullptr);
        if (track == nullptr) {
            answer(("error: not a track: " + value).c_str());
            return;
        }
        Player& player = players[path];
        player.track = g_variant_ref_sink(track);
        player.status = "playing";
        answer("ok");
    } else if (it == players.end()) {
        answer(("error: no player at " + path).c_str());
    } else if (verb == "track") {
        GError* error = nullptr;
        GVariant* track =
            g_variant_parse(G_VARIANT_TYPE_VARDICT, value.c_str(), nullptr, nullptr, &error);
        if (track == nullptr) {
            answer((std::string("error: ") + error->message).c_str());
            g_error_free(error);
            return;
        }
        g_variant_unref(it->second.track);
        it->second.track = g_variant_ref_sink(track);
        tell_changed(path, "Track", track);
        answer("ok");
    } else if (verb == "status" && !value.empty()) {
        it->second.status = value;
        tell_changed(path, "Status", g_variant_new_string(value.c_str()));
        answer("ok");
    } else if (verb == "disconnect") {
        g_variant_unref(it->second.track);
        players.erase(it);
        const gchar* interfaces[] = {kPlayerInterface, nullptr};
        emit("/", kObjectManager, "InterfacesRemoved",
             g_variant_new("(o^as)", path.c_str(), interfaces));
        answer("ok");
    } else {
        answer(("error: cannot " + line).c_str());
    }
}

}  // namespace

int main()
{
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (bus == nullptr) {
        answer((std::string("error: ") + error->message).c_str());
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);

    driven_program::serve(bus, "org.bluez", run);
    for (auto& [path, player] : players)
        g_variant_unref(player.track);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    return 0;
}
