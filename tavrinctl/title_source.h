// Where follow-title takes the now-playing title from, as the window does: media players
// on D-Bus (MPRIS; on the system bus also BlueZ's players of phones) on Linux
// (title_source_posix.cpp), Winamp's window on Windows (title_source_windows.cpp).
#ifndef TAVRIN_TAVRINCTL_TITLE_SOURCE_H
#define TAVRIN_TAVRINCTL_TITLE_SOURCE_H

#include <string>
#include <vector>

#include "stop_signals.h"

namespace tavrinctl {

struct TitleReading {
    // The preferred player's title, cleaned up; "" for none.
    std::string title;
    // What keeps the source from naming a player, to be said once while it lasts and
    // waited for ("no media player on the session bus; waiting for one"); "" when a
    // player is there.
    std::string waiting;
    // Players that the bus would not let this user read, by bus name; they are asked
    // again at each read.
    std::vector<std::string> refused;
};

// --bus: "session" or "system"; nullptr for the default, the session bus. Throws
// UsageError for any other, and on Windows, which has no such buses, for any at all.
void use_title_bus(const char* bus);

// The title of the player `player` (on Linux the end of its bus name; Windows has the
// one Winamp window), or of the preferred one when nullptr.
TitleReading read_title(const char* player);

// Closes what the source keeps open; the next read_title opens it again.
void close_title_source();

// Whether the source can change without telling (see title_needs_polling): then it is
// read again after a second at most.
bool title_source_needs_polling();

// Waits until the source has news (a player came, went or changed its song, the bus
// ended), `device_fd` (-1: none) is readable, a stop signal comes (when `signals` is
// given) or `limit_ms` passed (kWaitNoLimit: no limit). What the source heard is taken
// in by the next read_title.
void wait_for_news(StopSignals* signals, unsigned limit_ms, int device_fd);

}  // namespace tavrinctl

#endif
