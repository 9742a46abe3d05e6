// Windows has no D-Bus session bus, so no media player announces its title there.
#include "title_source.h"

namespace tavrinctl {

std::string title_source_unavailable()
{
    return "follow-title is not available on Windows: it takes the title from media players "
           "on the D-Bus session bus (MPRIS), which Windows does not have";
}

TitleReading read_title(const char*)
{
    return TitleReading();
}

std::string session_bus_example()
{
    return "";
}

void close_title_source()
{
}

}  // namespace tavrinctl
