// The now-playing title from media players on the session bus, as the window takes it, or
// on the system bus, with the phones that BlueZ shows.
#include "title_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_line.h"
#include "title.h"
#include "title_mpris.h"
#include "values.h"

namespace tavrinctl {

namespace {

// An example of the session bus address, for the message that there is none.
std::string session_bus_example()
{
    return "unix:path=/run/user/" + std::to_string(static_cast<unsigned>(::getuid())) + "/bus";
}

std::string no_bus_message()
{
    if (mpris_bus() == TitleBus::System)
        return "no system bus to ask for the title (is dbus running? DBUS_SYSTEM_BUS_ADDRESS "
               "names another); waiting for it";
    return "no session bus to ask for the title; run tavrinctl in the user's session, or name "
           "the bus in DBUS_SESSION_BUS_ADDRESS (for example " +
           session_bus_example() + "); waiting for it";
}

}  // namespace

// A null pointer and "session" choose the same bus. Any other name throws before mpris_use_bus is
// called, so the earlier choice stays as it was.
void use_title_bus(const char* bus)
{
    const std::string name = bus ? bus : "session";
    if (name == "session")
        mpris_use_bus(TitleBus::Session);
    else if (name == "system")
        mpris_use_bus(TitleBus::System);
    else
        throw UsageError{"bus must be session or system, not '" + shown_text(name) + "'"};
}

TitleReading read_title(const char* player)
{
    TitleReading reading;
    const std::vector<MprisPlayer> players = mpris_players(player);
    reading.refused = mpris_refused();
    // Players that the bus refuses are there, but not for us.
    const std::string where = std::string(" on the ") +
                              (mpris_bus() == TitleBus::System ? "system" : "session") + " bus" +
                              (reading.refused.empty() ? "" : " that this user may read");
    // An unreached bus is reported ahead of an empty list, so the message names the bus and not a
    // lacking player.
    if (!mpris_bus_reached())
        reading.waiting = no_bus_message();
    else if (players.empty())
        reading.waiting =
            player ? "no media player '" + std::string(player) + "'" + where + "; waiting for it"
                   : "no media player" + where + "; waiting for one";
    // The first player in the list that has a window_text decides. The loop stops there even when
    // title_clean returns null: the title is then empty and no later player is tried. The result
    // is copied into reading.title because buf lasts for one pass only.
    for (const MprisPlayer& p : players) {
        if (!p.window_text)
            continue;
        char buf[TITLE_BUF_SIZE];
        const char* title = title_clean(*p.window_text, buf, sizeof buf);
        reading.title = title ? title : "";
        break;
    }
    return reading;
}

void close_title_source()
{
    mpris_disconnect();
}

bool title_source_needs_polling()
{
    return title_needs_polling();
}

void wait_for_news(StopSignals* signals, unsigned limit_ms, int device_fd)
{
    std::vector<pollfd> fds;
    const int bus_ms = mpris_wait_prepare(&fds);
    // Counted before the device's descriptor is added, so that mpris_wait_finish gets only the
    // leading entries, those that mpris_wait_prepare put there.
    const size_t bus_fds = fds.size();
    if (device_fd >= 0)
        fds.push_back({device_fd, POLLIN, 0});
    unsigned ms = limit_ms;
    // The bus can only shorten the wait: with limit_ms 1000 and bus_ms 250 it lasts at most 250
    // ms, while a negative bus_ms leaves the limit alone.
    if (bus_ms >= 0)
        ms = std::min(ms, static_cast<unsigned>(bus_ms));
    if (signals)
        signals->wait(ms, fds.data(), fds.size());
    else
        ::poll(fds.data(), fds.size(), ms == kWaitNoLimit ? -1 : static_cast<int>(ms));
    // Runs after a timeout or a signal as well as after news, so that each prepare has its finish.
    mpris_wait_finish(fds.data(), bus_fds);
}

}  // namespace tavrinctl
