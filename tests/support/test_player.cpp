// A media player for tests: owns org.mpris.MediaPlayer2.<name> on the session bus (or,
// with the second argument "system", on the system bus) and
// serves /org/mpris/MediaPlayer2 with the properties PlaybackStatus and Metadata of
// org.mpris.MediaPlayer2.Player. The test drives it with commands on standard input, one
// a line, each answered on standard output with "ok" or "error: <why>":
//
//   set PROPERTY VALUE   VALUE in GVariant text form, of any type at all
//   unset PROPERTY       Get of it fails from now on
//   hang                 stop answering the bus until "resume"
//   vanish MS            stop answering the bus and exit after MS milliseconds
//   signals on|off       tell of each change with PropertiesChanged, as most players
//                        do, or not at all (the default), as some do
//   later MS PROPERTY VALUE
//                        the same as set, MS milliseconds from now, answering meanwhile
//   asked                answer "ok N": the Get and GetAll calls answered so far
//   flood MS             for MS milliseconds a new title about every millisecond,
//                        "Flood 1", "Flood 2"... by Moby, answering nothing else
//                        meanwhile; answer "ok N", N the last one's number
//   quit                 exit; so does the end of standard input
//
// "ready" is printed once the name is owned. The Properties interface is served here,
// not by GDBus, so that a property can have a type that the interface does not allow.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "driven_program.h"

namespace {

using driven_program::answer;

const char kPath[] = "/org/mpris/MediaPlayer2";
const char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

const char kIntrospection[] =
    "<node>"
    " <interface name='org.freedesktop.DBus.Properties'>"
    "  <method name='Get'>"
    "   <arg name='interface' type='s' direction='in'/>"
    "   <arg name='property' type='s' direction='in'/>"
    "   <arg name='value' type='v' direction='out'/>"
    "  </method>"
    "  <method name='GetAll'>"
    "   <arg name='interface' type='s' direction='in'/>"
    "   <arg name='properties' type='a{sv}' direction='out'/>"
    "  </method>"
    " </interface>"
    " <interface name='org.mpris.MediaPlayer2.Player'>"
    "  <property name='PlaybackStatus' type='s' access='read'/>"
    "  <property name='Metadata' type='a{sv}' access='read'/>"
    " </interface>"
    "</node>";

std::map<std::string, GVariant*> properties;
GDBusConnection* bus;
bool signals;
unsigned asked;

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    const gchar* interface = nullptr;
    const gchar* property = nullptr;
    ++asked;
    if (std::strcmp(method, "Get") == 0)
        g_variant_get(parameters, "(&s&s)", &interface, &property);
    else
        g_variant_get(parameters, "(&s)", &interface);
    if (std::strcmp(interface, kPlayerInterface) != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownInterface", "no such interface");
        return;
    }
    if (property == nullptr) {
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE_VARDICT);
        for (const auto& [name, value] : properties)
            g_variant_builder_add(&all, "{sv}", name.c_str(), value);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
        return;
    }
    const auto it = properties.find(property);
    if (it == properties.end()) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownProperty", "no such property");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", it->second));
}

// PropertiesChanged with the new value, or naming the property as changed when it is
// gone.
void tell_changed(const std::string& name, GVariant* value)
{
    if (!signals)
        return;
    GVariantBuilder changed, invalidated;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_init(&invalidated, G_VARIANT_TYPE_STRING_ARRAY);
    if (value != nullptr)
        g_variant_builder_add(&changed, "{sv}", name.c_str(), value);
    else
        g_variant_builder_add(&invalidated, "s", name.c_str());
    GVariant* parameters = g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, &invalidated);
    g_dbus_connection_emit_signal(bus, nullptr, kPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", parameters, nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void set_property(const std::string& name, GVariant* value)
{
    const auto it = properties.find(name);
    if (it != properties.end())
        g_variant_unref(it->second);
    properties[name] = g_variant_ref_sink(value);
    tell_changed(name, value);
}

// While the main loop is held here, calls from the bus wait unanswered.
void hang_until_resumed()
{
    answer("ok");
    std::string line;
    while (driven_program::next_line(&line)) {
        if (line == "resume") {
            answer("ok");
            return;
        }
        if (line == "quit")
            break;
        answer("error: hanging; only resume or quit");
    }
    std::exit(0);
}

// The change of "later", when its time has come.
gboolean set_later(gpointer data)
{
    auto* change = static_cast<std::pair<std::string, GVariant*>*>(data);
    set_property(change->first, change->second);
    g_variant_unref(change->second);
    delete change;
    return G_SOURCE_REMOVE;
}

void run(const std::string& line)
{
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "set") {
        const size_t gap = rest.find(' ');
        GError* error = nullptr;
        GVariant* value =
            gap == std::string::npos
                ? nullptr
                : g_variant_parse(nullptr, rest.c_str() + gap + 1, nullptr, nullptr, &error);
        if (value == nullptr) {
            answer(
                (std::string("error: ") + (error ? error->message : "set PROPERTY VALUE")).c_str());
            g_clear_error(&error);
            return;
        }
        set_property(rest.substr(0, gap), value);
        answer("ok");
    } else if (verb == "later") {
        const size_t gap = rest.find(' ');
        const size_t gap2 = gap == std::string::npos ? gap : rest.find(' ', gap + 1);
        GError* error = nullptr;
        GVariant* value =
            gap2 == std::string::npos
                ? nullptr
                : g_variant_parse(nullptr, rest.c_str() + gap2 + 1, nullptr, nullptr, &error);
        if (value == nullptr) {
            answer((std::string("error: ") + (error ? error->message : "later MS PROPERTY VALUE"))
                       .c_str());
            g_clear_error(&error);
            return;
        }
        auto* change =
            new std::pair<std::string, GVariant*>(rest.substr(gap + 1, gap2 - gap - 1), value);
        g_timeout_add(static_cast<guint>(std::atoi(rest.c_str())), set_later, change);
        answer("ok");
    } else if (verb == "unset") {
        const auto it = properties.find(rest);
        if (it != properties.end()) {
            g_variant_unref(it->second);
            properties.erase(it);
        }
        tell_changed(rest, nullptr);
        answer("ok");
    } else if (verb == "signals" && (rest == "on" || rest == "off")) {
        signals = rest == "on";
        answer("ok");
    } else if (verb == "asked") {
        answer(("ok " + std::to_string(asked)).c_str());
    } else if (verb == "flood") {
        const gint64 end =
            g_get_monotonic_time() + std::atoi(rest.c_str()) * G_GINT64_CONSTANT(1000);
        int n = 0;
        while (g_get_monotonic_time() < end) {
            const std::string title = "Flood " + std::to_string(++n);
            set_property("Metadata",
                         g_variant_new_parsed("{'xesam:title': <%s>, 'xesam:artist': <['Moby']>}",
                                              title.c_str()));
            g_usleep(1000);
        }
        answer(("ok " + std::to_string(n)).c_str());
    } else if (verb == "hang") {
        hang_until_resumed();
    } else if (verb == "vanish") {
        answer("ok");
        g_usleep(static_cast<gulong>(std::atoi(rest.c_str())) * 1000);
        std::exit(0);
    } else if (verb == "quit") {
        driven_program::stop();
    } else {
        answer(("error: unknown command " + verb).c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 ||
        (argc == 3 && std::strcmp(argv[2], "session") != 0 &&
         std::strcmp(argv[2], "system") != 0)) {
        std::fprintf(stderr, "usage: %s NAME [session|system]\n", argv[0]);
        return 2;
    }
    const bool system = argc == 3 && std::strcmp(argv[2], "system") == 0;
    GError* error = nullptr;
    // The shared connection ends the program when the bus goes away, as a real player.
    bus = g_bus_get_sync(system ? G_BUS_TYPE_SYSTEM : G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        answer((std::string("error: ") + error->message).c_str());
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    g_dbus_connection_register_object(bus, kPath, node->interfaces[1], nullptr, nullptr, nullptr,
                                      nullptr);

    set_property("PlaybackStatus", g_variant_new_string("Stopped"));
    set_property("Metadata", g_variant_new("a{sv}", nullptr));

    const std::string bus_name = std::string("org.mpris.MediaPlayer2.") + argv[1];
    driven_program::serve(bus, bus_name.c_str(), run);
    for (auto& [name, value] : properties)
        g_variant_unref(value);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    return 0;
}
