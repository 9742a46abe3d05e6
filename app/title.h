// The now-playing title. Media players on the session bus (MPRIS) are read as Winamp's
// window shows a track, "N. Artist - Title - Winamp", and that window text is cleaned
// up to the song: "Artist - Title". All text is UTF-8.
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

// The cleaned title of the preferred player (Playing, then Paused, then any other), in
// the module's buffer, valid until the next call; null when there is no title (no
// session bus, no player, nothing left after the clean-up). Never waits on the bus for
// more than 250 ms.
const char* title_get();

// The same from the players that `player` names only (see mpris_window_title); null
// `player` is title_get().
const char* title_get_from(const char* player);

// The platform's window text of the now-playing song, before the clean-up: from the
// media players on the session bus (mpris_window_title), or Winamp's own window.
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

// One media player on the session bus.
struct MprisPlayer {
    std::string bus_name;  // "org.mpris.MediaPlayer2.vlc"
    std::string name;      // the part after "org.mpris.MediaPlayer2.": "vlc"
    std::string status;    // PlaybackStatus: "Playing", "Paused", "Stopped"; "" if unknown
    // "N. Artist - Title - Winamp"; nullopt when the player names no title.
    std::optional<std::string> window_text;
};

// The media players on the session bus, the preferred first: Playing, then Paused, then
// any other, by bus name within each. `player` null: all; otherwise only those whose
// name is `player` or begins with `player` and a '.' ("vlc" also matches
// "vlc.instance4711"). Empty when there is no session bus. Players that do not answer
// within the shared 250 ms are left out.
std::vector<MprisPlayer> mpris_players(const char* player = nullptr);

// The window text of the first of mpris_players(player) that names a title; nullopt
// when none does.
std::optional<std::string> mpris_window_title(const char* player = nullptr);

// Whether the last call above reached a session bus that answered: tells "no bus" from
// "no player", which both give no players.
bool mpris_bus_reached();

// Whether the title can change without notice: no session bus, or a player that has
// never told of a change itself (some never do) or has not answered. Such a source is
// worth a look once a second; otherwise title_get answers from what the players said,
// and the bus is not asked at all. Winamp's window always needs the look.
bool title_needs_polling();

// Closes the session bus connection that the calls above keep between them (the next
// call opens a new one). For the end of the program and for tests that change buses.
void mpris_disconnect();

#endif
