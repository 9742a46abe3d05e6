// Where follow-title takes the now-playing title from: media players on the D-Bus
// session bus (MPRIS) on Linux (title_source_posix.cpp). Windows has no session bus
// (title_source_windows.cpp), and follow-title says so instead of running.
#ifndef TAVRIN_TAVRINCTL_TITLE_SOURCE_H
#define TAVRIN_TAVRINCTL_TITLE_SOURCE_H

#include <string>

namespace tavrinctl {

// Why follow-title cannot run on this system, or "" when it can.
std::string title_source_unavailable();

struct TitleReading {
    bool bus_reached = false;  // the session bus answered
    bool players = false;      // at least one media player (the named one) is on it
    std::string title;         // the preferred player's title, cleaned up; "" for none
};

// The title of the player `player` (the end of its bus name), or of the preferred one
// when nullptr.
TitleReading read_title(const char* player);

// An example of the session bus address, for the message that there is none.
std::string session_bus_example();

// Closes the bus connection; the next read_title opens a new one.
void close_title_source();

}  // namespace tavrinctl

#endif
