// The now-playing title from media players on the session bus, as the window takes it.
#include "title_source.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "title.h"

namespace tavrinctl {

std::string title_source_unavailable()
{
    return "";
}

TitleReading read_title(const char* player)
{
    TitleReading reading;
    const std::vector<MprisPlayer> players = mpris_players(player);
    reading.bus_reached = mpris_bus_reached();
    reading.players = !players.empty();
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

std::string session_bus_example()
{
    return "unix:path=/run/user/" + std::to_string(static_cast<unsigned>(::getuid())) + "/bus";
}

void close_title_source()
{
    mpris_disconnect();
}

}  // namespace tavrinctl
