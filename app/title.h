// The now-playing title. Media players on D-Bus (MPRIS, and BlueZ's players of the phones
// connected over Bluetooth) are read as Winamp's window shows a track, "N. Artist - Title -
// Winamp", and that window text is cleaned up to the song: "Artist - Title". All text is UTF-8.
#ifndef TAVRIN_APP_TITLE_H
#define TAVRIN_APP_TITLE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Size of the module's title buffer, terminator included.
constexpr size_t TITLE_BUF_SIZE = 256;
// Untrusted strings from a player are looked at no further than this many bytes.
constexpr size_t TITLE_FIELD_MAX = 4 * (TITLE_BUF_SIZE - 2);
// A player that has just opened a file names the file until it has read the tags, a few
// milliseconds later: a new title is sent once it has stayed the same this long.
constexpr int TITLE_SETTLE_MS = 300;

// The cleaned title of the preferred player (Playing, then the Paused one that played
// last, then any other), in the module's buffer, valid until the next call; null when
// there is no title (no bus, no player, nothing left after the clean-up). Never waits
// on the bus for more than 250 ms.
const char* title_get();

// The same from the players that `player` names only (see mpris_window_title); null
// `player` is title_get().
const char* title_get_from(const char* player);

// The platform's window text of the now-playing song, before the clean-up: from the
// media players on D-Bus (mpris_window_title), or Winamp's own window.
std::optional<std::string> title_window_text(const char* player);

// Untrusted text made fit to show: bytes that are not UTF-8 become U+FFFD, control
// characters spaces; only the first TITLE_FIELD_MAX bytes are looked at.
std::string title_printable(const std::string& text);

// The clean-up of a window text: copies at most size - 2 bytes of whole characters of
// `window_text` into buf (as a window title of a 255-character maximum count is read),
// cuts the player's name that ends it (the last "Winamp", when it begins the text or
// follows a '-' and spaces) with the spaces and '-' before it, drops everything up to
// the first '.' and the spaces after that. Returns the start of what is left inside
// buf, or null when nothing is. size must be at least 2.
const char* title_clean(const std::string& window_text, char* buf, size_t size);

// The window text Winamp shows for a track: "N. Artist, Artist - Title - Winamp", or
// "N. Title - Winamp" without artists. Control characters become spaces and bytes that
// are not UTF-8 become U+FFFD; artists and title are shortened (never inside a
// character) so that the whole fits in 254 bytes and keeps its " - Winamp".
std::string winamp_window_text(long long track, const std::vector<std::string>& artists,
                               const std::string& title);

// The bus whose media players the calls below read: the desktop's session bus (the
// default, and the window's), or the machine's system bus (DBUS_SYSTEM_BUS_ADDRESS, else
// the standard socket), where players run as system services publish and where BlueZ
// shows the players of phones connected over Bluetooth.
enum class TitleBus { Session, System };

// Chooses the bus; a change closes the connection held to the other one.
void mpris_use_bus(TitleBus bus);
TitleBus mpris_bus();

// One media player on the bus.
struct MprisPlayer {
    // "org.mpris.MediaPlayer2.vlc"; "org.bluez" for a phone's player
    std::string bus_name;
    // The part after "org.mpris.MediaPlayer2.": "vlc"; for a phone, "bluez" and its
    // object path under /org/bluez with dots: "bluez.hci0.dev_00_11_22_33_44_55.player0"
    std::string name;
    // PlaybackStatus: "Playing", "Paused", "Stopped"; "" if unknown. A phone's "playing"
    // is "Playing" here.
    std::string status;
    // "N. Artist - Title - Winamp"; nullopt when the player names no title.
    std::optional<std::string> window_text;
    // When it last played or stopped playing, in an order of this module's own (later is
    // more); 0 when it was never seen playing.
    unsigned long long played;
};

// The media players on the chosen bus (on the system bus, BlueZ's phones too), the
// preferred first: Playing, then Paused, then any other, by bus name and name within
// each, except that of the paused ones the one that played last comes first. `player`
// null: all; otherwise only those whose name is `player` or begins with `player` and a
// '.' ("vlc" also matches "vlc.instance4711", "bluez" every phone). Empty when there is
// no bus. Players that do not answer within the shared 250 ms are left out.
std::vector<MprisPlayer> mpris_players(const char* player = nullptr);

// The window text of the first of mpris_players(player) that names a title; nullopt
// when none does.
std::optional<std::string> mpris_window_title(const char* player = nullptr);

// Whether the last call above reached a bus that answered: tells "no bus" from "no
// player", which both give no players.
bool mpris_bus_reached();

// The bus names that the bus would not let us call at the last call above
// (AccessDenied): on the system bus a player's own policy decides who may read it. They
// are asked again at every call.
std::vector<std::string> mpris_refused();

// Whether the title can change without notice: no bus, or a player that has never told
// of a change itself (some never do), has not answered or was refused. Such a source is
// worth a look once a second; otherwise title_get answers from what the players said,
// and the bus is not asked at all. Winamp's window always needs the look.
bool title_needs_polling();

// Closes the bus connection that the calls above keep between them (the next
// call opens a new one). For the end of the program and for tests that change buses.
void mpris_disconnect();

#endif
