// Where follow-title takes the now-playing title from, as the window does: media players
// on the D-Bus session bus (MPRIS) on Linux (title_source_posix.cpp), Winamp's window on
// Windows (title_source_windows.cpp).
#ifndef TAVRIN_TAVRINCTL_TITLE_SOURCE_H
#define TAVRIN_TAVRINCTL_TITLE_SOURCE_H

#include <string>

namespace tavrinctl {

struct TitleReading {
    // The preferred player's title, cleaned up; "" for none.
    std::string title;
    // What keeps the source from naming a player, to be said once while it lasts and
    // waited for ("no media player on the session bus; waiting for one"); "" when a
    // player is there.
    std::string waiting;
};

// The title of the player `player` (on Linux the end of its bus name; Windows has the
// one Winamp window), or of the preferred one when nullptr.
TitleReading read_title(const char* player);

// Closes what the source keeps open; the next read_title opens it again.
void close_title_source();

}  // namespace tavrinctl

#endif
