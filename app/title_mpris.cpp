// The window text of the now-playing song, from MPRIS media players on a D-Bus bus (the
// session bus, or the system bus where BlueZ also shows the players of phones connected
// over Bluetooth), made as Winamp's window shows a track.
//
// The module keeps one connection of its own to the chosen bus, with a main context of
// its own: the window's main loop never runs our callbacks, and every wait here is bound
// by one deadline shared by all the calls of a poll, so a hung player or bus costs at
// most that long. Not reentrant: one thread calls it.
//
// What the players say of themselves is kept: the bus tells of players that come and
// go (NameOwnerChanged), and a player tells of its new song or status
// (PropertiesChanged). Those signals wait in our context and are taken in at the next
// call, so a call with no news asks nobody. A player that has never sent such a signal
// may not send any, and is asked again at every call. BlueZ is asked once for its
// objects and then tells of phones that come and go (InterfacesAdded, InterfacesRemoved)
// and of their songs (PropertiesChanged).
#include "title.h"
#include "title_mpris.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "session_bus_address.h"
#include "text.h"

namespace {

constexpr gint64 kBusTimeoutMs = 250;
const char kMprisPrefix[] = "org.mpris.MediaPlayer2.";
const char kMprisPath[] = "/org/mpris/MediaPlayer2";
const char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
const char kBluez[] = "org.bluez";
const char kBluezPlayerInterface[] = "org.bluez.MediaPlayer1";
const char kObjectManager[] = "org.freedesktop.DBus.ObjectManager";
bool bus_reached;
TitleBus chosen_bus = TitleBus::Session;

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// --- The connection and our main context ---

GMainContext* own_context;
GDBusConnection* connection;
std::string connection_address;

// Runs what is pending in our context: replies that came late, the closed signal.
void flush_context()
{
    while (g_main_context_iteration(own_context, FALSE)) {
    }
}

// Makes our context the thread's default while the bus is used, so that every reply,
// timeout and signal of our connection is dispatched only while we wait for it.
class ContextScope {
public:
    ContextScope()
    {
        if (own_context == nullptr)
            own_context = g_main_context_new();
        g_main_context_push_thread_default(own_context);
    }
    ~ContextScope()
    {
        flush_context();
        g_main_context_pop_thread_default(own_context);
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

gint remaining_ms(gint64 deadline)
{
    const gint64 left = (deadline - g_get_monotonic_time()) / 1000;
    return static_cast<gint>(std::clamp<gint64>(left, 0, kBusTimeoutMs));
}

// The players heard of on the connection, by bus name.
struct Known {
    std::string owner;  // its unique name; "" until known
    std::string status;
    std::optional<std::string> window_text;
    bool answered = false;  // status and metadata are known
    bool signals = false;   // it tells of its changes
    bool stale = true;      // a signal said that something changed without saying what
    bool refused = false;   // the bus would not let us ask it
    unsigned long long played = 0;  // see take_status
};
std::map<std::string, Known> known;
bool listed;  // the bus named its players on this connection
guint owner_watch, properties_watch;

// The players of phones that BlueZ shows, by object path.
struct Phone {
    std::string status;
    std::optional<std::string> window_text;
    unsigned long long played = 0;  // see take_status
};
std::map<std::string, Phone> phones;
bool phones_listed;  // BlueZ named its objects on this connection, or is not there
bool bluez_answered;  // and BlueZ was there to name them
bool bluez_refused;
guint bluez_owner_watch, bluez_added_watch, bluez_removed_watch, bluez_changed_watch;

void forget_players()
{
    known.clear();
    listed = false;
    phones.clear();
    phones_listed = false;
    bluez_answered = false;
    bluez_refused = false;
}

void unsubscribe(guint* watch)
{
    if (*watch != 0)
        g_dbus_connection_signal_unsubscribe(connection, *watch);
    *watch = 0;
}

void drop_connection()
{
    if (connection == nullptr)
        return;
    for (guint* watch : {&owner_watch, &properties_watch, &bluez_owner_watch, &bluez_added_watch,
                         &bluez_removed_watch, &bluez_changed_watch})
        unsubscribe(watch);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    connection = nullptr;
    connection_address.clear();
    forget_players();
    flush_context();
}

struct Opening {
    GDBusConnection* connection = nullptr;
    bool done = false;
};

void on_opened(GObject*, GAsyncResult* result, gpointer data)
{
    auto* opening = static_cast<Opening*>(data);
    opening->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    opening->done = true;
}

gboolean on_open_timeout(gpointer cancellable)
{
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
    return G_SOURCE_REMOVE;
}

// Connects and says hello to the bus, cancelled at the deadline.
GDBusConnection* open_connection(const std::string& address, gint64 deadline)
{
    const gint ms = remaining_ms(deadline);
    if (ms <= 0 || !g_dbus_is_address(address.c_str()))
        return nullptr;
    GCancellable* cancellable = g_cancellable_new();
    Opening opening;
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, on_opened, &opening);
    GSource* timer = g_timeout_source_new(static_cast<guint>(ms));
    g_source_set_callback(timer, on_open_timeout, cancellable, nullptr);
    g_source_attach(timer, own_context);
    while (!opening.done)
        g_main_context_iteration(own_context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancellable);
    return opening.connection;
}

void listen(GDBusConnection* bus);

// The chosen bus's address, found without starting a bus; "" for none.
std::string bus_address()
{
    if (chosen_bus == TitleBus::Session)
        return session_bus_address();
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    const std::string address = found != nullptr ? found : "";
    g_free(found);
    return address;
}

// The connection to the chosen bus: the one we hold while it is open and the address
// has not changed, else a new one. Null without a bus.
GDBusConnection* bus_connection(gint64 deadline)
{
    const std::string address = bus_address();
    if (connection != nullptr &&
        (address != connection_address || g_dbus_connection_is_closed(connection)))
        drop_connection();
    if (connection == nullptr && !address.empty()) {
        connection = open_connection(address, deadline);
        if (connection != nullptr) {
            connection_address = address;
            listen(connection);
        }
    }
    return connection;
}

// --- Calls, all started before any is waited for ---

struct Call {
    Variant reply;
    bool done = false;
    bool denied = false;   // the bus's policy refused it
    bool unowned = false;  // nobody has the name
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    call->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    if (error != nullptr) {
        call->denied = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
        call->unowned = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        g_error_free(error);
    }
    call->done = true;
}

// Starts a call that answers by the deadline; one whose time is up is done unanswered.
void start_call(GDBusConnection* bus, const char* destination, const char* path,
                const char* interface, const char* method, GVariant* parameters,
                const char* reply_type, gint64 deadline, Call* call)
{
    const gint ms = remaining_ms(deadline);
    if (ms <= 0) {
        if (parameters != nullptr)
            g_variant_unref(g_variant_ref_sink(parameters));
        call->done = true;
        return;
    }
    g_dbus_connection_call(bus, destination, path, interface, method, parameters,
                           G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, ms,
                           nullptr, on_reply, call);
}

// Every call ends by its timeout at the latest, with a reply or an error.
void wait_for(Call* calls, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        while (!calls[i].done)
            g_main_context_iteration(own_context, TRUE);
}

void start_get(GDBusConnection* bus, const std::string& bus_name, const char* property,
               gint64 deadline, Call* call)
{
    start_call(bus, bus_name.c_str(), kMprisPath, "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", kPlayerInterface, property), "(v)", deadline, call);
}

// The value inside the (v) of a property reply, or null.
Variant property_value(const Call& call)
{
    if (!call.reply)
        return nullptr;
    Variant boxed(g_variant_get_child_value(call.reply.get(), 0));
    return Variant(g_variant_get_variant(boxed.get()));
}

// --- Metadata to window text ---

std::string string_of(GVariant* v)
{
    gsize length = 0;
    const gchar* s = g_variant_get_string(v, &length);
    return std::string(s, length);
}

// xesam:artist is a list of strings; a plain string is taken as one artist.
std::vector<std::string> artists_of(GVariant* metadata, const char* key)
{
    std::vector<std::string> artists;
    Variant value(g_variant_lookup_value(metadata, key, nullptr));
    if (!value)
        return artists;
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
        artists.push_back(string_of(value.get()));
    } else if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
        size_t bytes = 0;
        const gsize n = g_variant_n_children(value.get());
        for (gsize i = 0; i < n && bytes <= TITLE_FIELD_MAX; ++i) {
            Variant item(g_variant_get_child_value(value.get(), i));
            artists.push_back(string_of(item.get()));
            bytes += artists.back().size();
        }
    }
    return artists;
}

// xesam:trackNumber is an integer of any width; anything else counts as none.
long long track_of(GVariant* metadata, const char* key)
{
    Variant value(g_variant_lookup_value(metadata, key, nullptr));
    if (!value)
        return 1;
    GVariant* v = value.get();
    switch (g_variant_classify(v)) {
    case G_VARIANT_CLASS_BYTE: return g_variant_get_byte(v);
    case G_VARIANT_CLASS_INT16: return g_variant_get_int16(v);
    case G_VARIANT_CLASS_UINT16: return g_variant_get_uint16(v);
    case G_VARIANT_CLASS_INT32: return g_variant_get_int32(v);
    case G_VARIANT_CLASS_UINT32: return g_variant_get_uint32(v);
    case G_VARIANT_CLASS_INT64: return g_variant_get_int64(v);
    case G_VARIANT_CLASS_UINT64: {
        const guint64 n = g_variant_get_uint64(v);
        return n <= G_MAXINT64 ? static_cast<long long>(n) : 1;
    }
    default: return 1;
    }
}

// The names of the title, artist and track number in a player's dictionary.
struct TrackKeys {
    const char* title;
    const char* artist;
    const char* number;
};
constexpr TrackKeys kMprisKeys{"xesam:title", "xesam:artist", "xesam:trackNumber"};
constexpr TrackKeys kBluezKeys{"Title", "Artist", "TrackNumber"};

std::optional<std::string> window_text_of(GVariant* metadata, const TrackKeys& keys = kMprisKeys)
{
    if (metadata == nullptr || !g_variant_is_of_type(metadata, G_VARIANT_TYPE_VARDICT))
        return std::nullopt;
    Variant title(g_variant_lookup_value(metadata, keys.title, G_VARIANT_TYPE_STRING));
    if (!title || string_of(title.get()).empty())
        return std::nullopt;
    return winamp_window_text(track_of(metadata, keys.number), artists_of(metadata, keys.artist),
                              string_of(title.get()));
}

int status_rank(const std::string& status)
{
    if (status == "Playing")
        return 0;
    if (status == "Paused")
        return 1;
    return 2;
}

// `player` names the part after the prefix, or its first dotted parts; the whole bus
// name is taken too.
bool player_matches(const std::string& name, const char* player)
{
    if (player == nullptr)
        return true;
    std::string want = player;
    if (want.compare(0, sizeof kMprisPrefix - 1, kMprisPrefix) == 0)
        want.erase(0, sizeof kMprisPrefix - 1);
    if (want.empty())
        return false;
    return name == want || (name.size() > want.size() && name.compare(0, want.size(), want) == 0 &&
                            name[want.size()] == '.');
}

std::vector<std::string> player_bus_names(GVariant* names_reply, const char* player)
{
    std::vector<std::string> names;
    Variant names_array(g_variant_get_child_value(names_reply, 0));
    GVariantIter iter;
    const gchar* name;
    g_variant_iter_init(&iter, names_array.get());
    while (g_variant_iter_next(&iter, "&s", &name)) {
        if (std::strncmp(name, kMprisPrefix, sizeof kMprisPrefix - 1) != 0)
            continue;
        const std::string rest = name + sizeof kMprisPrefix - 1;
        if (!rest.empty() && player_matches(rest, player))
            names.emplace_back(name);
    }
    return names;
}

// --- What the players told ---

// Counts the moments at which a player was seen to play or to stop playing, so that of
// two paused players the one that played last is known: pausing the song on the radio
// must not bring back another player's older one.
unsigned long long play_clock;

// A new status for `status`; `played` becomes the latest count when the player plays
// or has just stopped, and stays 0 for one never seen playing.
void take_status(std::string* status, unsigned long long* played, std::string now)
{
    if (*status == "Playing" || now == "Playing")
        *played = ++play_clock;
    *status = std::move(now);
}

std::string status_of(GVariant* status)
{
    if (status == nullptr || !g_variant_is_of_type(status, G_VARIANT_TYPE_STRING))
        return "";
    return title_printable(string_of(status)).substr(0, 64);
}

// NameOwnerChanged (name, old owner, new owner) of a name under org.mpris.MediaPlayer2:
// a player came, went, or another process took its name.
void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer)
{
    const gchar *name, *old_owner, *new_owner;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (std::strncmp(name, kMprisPrefix, sizeof kMprisPrefix - 1) != 0 ||
        name[sizeof kMprisPrefix - 1] == '\0')
        return;
    if (*new_owner == '\0') {
        known.erase(name);
        return;
    }
    Known fresh;
    fresh.owner = new_owner;
    known[name] = fresh;
}

// PropertiesChanged of the Player interface: the values that came with it are taken,
// those that it only names as changed are asked for at the next call.
void on_properties_changed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                           const gchar*, GVariant* parameters, gpointer)
{
    auto it = std::find_if(known.begin(), known.end(),
                           [&](const auto& entry) { return entry.second.owner == sender; });
    if (it == known.end()) {
        // From a player whose owner is not known yet: one of those has news.
        for (auto& [name, p] : known)
            if (p.owner.empty())
                p.stale = true;
        return;
    }
    Known& p = it->second;
    p.signals = true;
    Variant changed(g_variant_get_child_value(parameters, 1));
    if (Variant status{g_variant_lookup_value(changed.get(), "PlaybackStatus", nullptr)})
        take_status(&p.status, &p.played, status_of(status.get()));
    if (Variant metadata{g_variant_lookup_value(changed.get(), "Metadata", nullptr)})
        p.window_text = window_text_of(metadata.get());
    Variant invalidated(g_variant_get_child_value(parameters, 2));
    GVariantIter iter;
    const gchar* property;
    g_variant_iter_init(&iter, invalidated.get());
    while (g_variant_iter_next(&iter, "&s", &property))
        if (std::strcmp(property, "PlaybackStatus") == 0 || std::strcmp(property, "Metadata") == 0)
            p.stale = true;
}

// --- Phones over Bluetooth: BlueZ's media players ---

// BlueZ says "playing", "paused", "stopped", as MPRIS says them with a capital.
std::string phone_status(GVariant* status)
{
    std::string text = status_of(status);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The properties of org.bluez.MediaPlayer1 that came, into what we know of the phone.
void take_phone_properties(Phone* phone, GVariant* properties)
{
    if (Variant status{g_variant_lookup_value(properties, "Status", G_VARIANT_TYPE_STRING)})
        take_status(&phone->status, &phone->played, phone_status(status.get()));
    if (Variant track{g_variant_lookup_value(properties, "Track", nullptr)})
        phone->window_text = window_text_of(track.get(), kBluezKeys);
}

// An object's interfaces and their properties, a{sa{sv}}: the phone's player when one
// of them is org.bluez.MediaPlayer1.
void take_object(const gchar* path, GVariant* interfaces)
{
    Variant properties(
        g_variant_lookup_value(interfaces, kBluezPlayerInterface, G_VARIANT_TYPE_VARDICT));
    if (properties)
        take_phone_properties(&phones[path], properties.get());
}

// NameOwnerChanged of org.bluez: BlueZ ended, or started and is to be asked.
void on_bluez_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer)
{
    const gchar *name, *old_owner, *new_owner;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    phones.clear();
    phones_listed = *new_owner == '\0';
    bluez_answered = false;
}

void on_interfaces_added(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sa{sv}})")))
        return;
    const gchar* path;
    GVariant* interfaces;
    g_variant_get(parameters, "(&o@a{sa{sv}})", &path, &interfaces);
    take_object(path, interfaces);
    g_variant_unref(interfaces);
}

void on_interfaces_removed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oas)")))
        return;
    const gchar* path;
    GVariantIter* interfaces;
    const gchar* interface;
    g_variant_get(parameters, "(&oas)", &path, &interfaces);
    while (g_variant_iter_next(interfaces, "&s", &interface))
        if (std::strcmp(interface, kBluezPlayerInterface) == 0)
            phones.erase(path);
    g_variant_iter_free(interfaces);
}

void on_phone_changed(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                      GVariant* parameters, gpointer)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
        return;
    auto it = phones.find(path);
    if (it == phones.end()) {
        // A player that was not told of: BlueZ is asked for its objects again.
        phones_listed = false;
        return;
    }
    Variant changed(g_variant_get_child_value(parameters, 1));
    take_phone_properties(&it->second, changed.get());
}

// BlueZ's objects, a{oa{sa{sv}}}, from GetManagedObjects: they replace what we knew.
// False when BlueZ is to be asked again at the next call.
bool list_phones(GDBusConnection* bus, gint64 deadline)
{
    Call objects;
    start_call(bus, kBluez, "/", kObjectManager, "GetManagedObjects", nullptr, "(a{oa{sa{sv}}})",
               deadline, &objects);
    wait_for(&objects, 1);
    bluez_refused = objects.denied;
    bluez_answered = static_cast<bool>(objects.reply);
    if (!objects.reply) {
        // Without BlueZ there is nothing to list; its coming is told.
        if (objects.unowned)
            phones.clear();
        return objects.unowned;
    }
    phones.clear();
    Variant all(g_variant_get_child_value(objects.reply.get(), 0));
    GVariantIter iter;
    const gchar* path;
    GVariant* interfaces;
    g_variant_iter_init(&iter, all.get());
    while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        take_object(path, interfaces);
        g_variant_unref(interfaces);
    }
    return true;
}

// "/org/bluez/hci0/dev_00_11_22_33_44_55/player0": "bluez.hci0.dev_00_11_22_33_44_55.player0".
std::string phone_name(const std::string& path)
{
    const std::string root = "/org/bluez/";
    std::string name =
        "bluez." +
        (path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path.substr(1));
    std::replace(name.begin(), name.end(), '/', '.');
    return name;
}

// Subscribed while our context is the thread's default, so that the signals wait
// there for the next call.
void listen(GDBusConnection* bus)
{
    owner_watch = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", "org.mpris.MediaPlayer2", G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
        on_owner_changed, nullptr, nullptr);
    properties_watch = g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kMprisPath,
        kPlayerInterface, G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, nullptr, nullptr);
    if (chosen_bus != TitleBus::System)
        return;
    bluez_owner_watch = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", kBluez, G_DBUS_SIGNAL_FLAGS_NONE, on_bluez_owner_changed, nullptr,
        nullptr);
    bluez_added_watch = g_dbus_connection_signal_subscribe(
        bus, kBluez, kObjectManager, "InterfacesAdded", "/", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_interfaces_added, nullptr, nullptr);
    bluez_removed_watch = g_dbus_connection_signal_subscribe(
        bus, kBluez, kObjectManager, "InterfacesRemoved", "/", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_interfaces_removed, nullptr, nullptr);
    bluez_changed_watch = g_dbus_connection_signal_subscribe(
        bus, kBluez, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
        kBluezPlayerInterface, G_DBUS_SIGNAL_FLAGS_NONE, on_phone_changed, nullptr, nullptr);
}

// While BlueZ is there and shows no phone, it is asked again at each call: a phone that
// connected as we started was once never heard of, none of its signals arriving, until
// its next song.
bool bluez_shows_no_phone()
{
    return chosen_bus == TitleBus::System && bluez_answered && phones.empty();
}

bool needs_asking(const Known& p)
{
    return !p.answered || !p.signals || p.stale;
}

// The bus is asked for the players when it has not named them on this connection yet,
// when none of those wanted is known (a player just come may not have been told of
// yet), and along with players that are asked anyway.
bool needs_listing(const char* player)
{
    if (!listed)
        return true;
    bool any = false;
    for (const auto& [name, p] : known) {
        if (!player_matches(name.substr(sizeof kMprisPrefix - 1), player))
            continue;
        any = true;
        if (!p.signals)
            return true;
    }
    return !any;
}

// The names of the players, from the bus; false when it does not answer. Players that
// are gone are forgotten, new ones are to be asked.
bool list_players(GDBusConnection* bus, gint64 deadline)
{
    Call list;
    start_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "ListNames", nullptr, "(as)", deadline, &list);
    wait_for(&list, 1);
    if (!list.reply)
        return false;
    const std::vector<std::string> names = player_bus_names(list.reply.get(), nullptr);
    for (auto it = known.begin(); it != known.end();)
        it = std::find(names.begin(), names.end(), it->first) == names.end() ? known.erase(it)
                                                                             : std::next(it);
    for (const std::string& name : names)
        known.emplace(name, Known());
    listed = true;
    return true;
}

// Asks the players wanted that need it for their owner, status and metadata, all at once.
void ask_players(GDBusConnection* bus, const char* player, gint64 deadline)
{
    struct Asked {
        std::string name;
        Call owner, status, metadata;
    };
    std::vector<std::unique_ptr<Asked>> asked;
    for (const auto& [name, p] : known) {
        if (!needs_asking(p) || !player_matches(name.substr(sizeof kMprisPrefix - 1), player))
            continue;
        auto a = std::make_unique<Asked>();
        a->name = name;
        if (p.owner.empty())
            start_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name.c_str()),
                       "(s)", deadline, &a->owner);
        else
            a->owner.done = true;
        start_get(bus, name, "PlaybackStatus", deadline, &a->status);
        start_get(bus, name, "Metadata", deadline, &a->metadata);
        asked.push_back(std::move(a));
    }
    for (auto& a : asked) {
        wait_for(&a->owner, 1);
        wait_for(&a->status, 1);
        wait_for(&a->metadata, 1);
    }
    for (auto& a : asked) {
        auto it = known.find(a->name);
        if (it == known.end())
            continue;  // gone while it was asked
        Known& p = it->second;
        if (a->owner.reply) {
            const gchar* owner;
            g_variant_get(a->owner.reply.get(), "(&s)", &owner);
            p.owner = owner;
        }
        const Variant status = property_value(a->status);
        const Variant metadata = property_value(a->metadata);
        // One that does not answer is left out until it does.
        p.answered = status || metadata;
        p.refused = a->status.denied || a->metadata.denied;
        p.stale = false;
        take_status(&p.status, &p.played, status_of(status.get()));
        p.window_text = window_text_of(metadata.get());
    }
}

}  // namespace

std::vector<MprisPlayer> mpris_players(const char* player)
{
    ContextScope scope;
    bus_reached = false;
    const gint64 deadline = g_get_monotonic_time() + kBusTimeoutMs * 1000;
    // The signals heard since the last call.
    flush_context();
    GDBusConnection* bus = nullptr;
    // A connection to a bus that has just gone away fails once; a new one may find the
    // bus that took its place.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bus = bus_connection(deadline);
        if (bus == nullptr)
            return {};
        if (!needs_listing(player) || list_players(bus, deadline))
            break;
        if (!g_dbus_connection_is_closed(bus) || attempt == 1)
            return {};
    }
    bus_reached = true;

    if (chosen_bus == TitleBus::System && (!phones_listed || bluez_shows_no_phone()))
        phones_listed = list_phones(bus, deadline);
    ask_players(bus, player, deadline);
    // What the players said while they were asked: it is not older than their answers.
    flush_context();
    std::vector<MprisPlayer> players;
    for (const auto& [name, p] : known) {
        if (!p.answered || !player_matches(name.substr(sizeof kMprisPrefix - 1), player))
            continue;
        players.push_back(
            {name, name.substr(sizeof kMprisPrefix - 1), p.status, p.window_text, p.played});
    }
    for (const auto& [path, phone] : phones) {
        const std::string name = phone_name(path);
        if (player_matches(name, player))
            players.push_back({kBluez, name, phone.status, phone.window_text, phone.played});
    }
    std::stable_sort(players.begin(), players.end(), [](const MprisPlayer& a, const MprisPlayer& b) {
        const int ra = status_rank(a.status), rb = status_rank(b.status);
        if (ra != rb)
            return ra < rb;
        if (a.status == "Paused" && a.played != b.played)
            return a.played > b.played;
        return a.bus_name != b.bus_name ? a.bus_name < b.bus_name : a.name < b.name;
    });
    return players;
}

std::optional<std::string> mpris_window_title(const char* player)
{
    for (const MprisPlayer& p : mpris_players(player))
        if (p.window_text)
            return p.window_text;
    return std::nullopt;
}

bool mpris_bus_reached()
{
    return bus_reached;
}

std::vector<std::string> mpris_refused()
{
    std::vector<std::string> names;
    if (!bus_reached)
        return names;
    for (const auto& [name, p] : known)
        if (p.refused)
            names.push_back(name);
    if (bluez_refused)
        names.emplace_back(kBluez);
    return names;
}

void mpris_use_bus(TitleBus bus)
{
    if (bus == chosen_bus)
        return;
    mpris_disconnect();
    chosen_bus = bus;
}

TitleBus mpris_bus()
{
    return chosen_bus;
}

void mpris_disconnect()
{
    if (own_context == nullptr)
        return;
    ContextScope scope;
    drop_connection();
}

bool title_needs_polling()
{
    if (!bus_reached || (chosen_bus == TitleBus::System && !phones_listed) ||
        bluez_shows_no_phone())
        return true;
    return std::any_of(known.begin(), known.end(),
                       [](const auto& entry) { return needs_asking(entry.second); });
}

std::optional<std::string> title_window_text(const char* player)
{
    return mpris_window_title(player);
}

// --- Waiting in poll() ---

namespace {

std::vector<GPollFD> waited;
gint waited_priority;

}  // namespace

int mpris_wait_prepare(std::vector<pollfd>* fds)
{
    if (own_context == nullptr || !g_main_context_acquire(own_context))
        return -1;
    g_main_context_prepare(own_context, &waited_priority);
    gint timeout = -1;
    waited.resize(4);
    for (;;) {
        const gint n = g_main_context_query(own_context, waited_priority, &timeout, waited.data(),
                                            static_cast<gint>(waited.size()));
        if (static_cast<size_t>(n) <= waited.size()) {
            waited.resize(static_cast<size_t>(n));
            break;
        }
        waited.resize(static_cast<size_t>(n));
    }
    for (const GPollFD& f : waited)
        fds->push_back({f.fd, static_cast<short>(f.events), 0});
    return timeout;
}

void mpris_wait_finish(const pollfd* fds, size_t count)
{
    if (own_context == nullptr || !g_main_context_is_owner(own_context))
        return;
    for (size_t i = 0; i < waited.size() && i < count; ++i)
        waited[i].revents = static_cast<gushort>(fds[i].revents);
    if (g_main_context_check(own_context, waited_priority, waited.data(),
                             static_cast<gint>(waited.size())))
        g_main_context_dispatch(own_context);
    g_main_context_release(own_context);
}
