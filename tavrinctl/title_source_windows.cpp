// The now-playing title from Winamp's window (class "Winamp v1.x"), as the window takes
// it; players that offer Winamp's interface make such a window too.
#include "title_source.h"

#include "title.h"

namespace tavrinctl {

TitleReading read_title(const char*)
{
    TitleReading reading;
    const std::optional<std::string> text = title_window_text(nullptr);
    if (!text) {
        reading.waiting = "no Winamp window (class \"Winamp v1.x\") to read the title from; "
                          "waiting for one";
        return reading;
    }
    char buf[TITLE_BUF_SIZE];
    const char* title = title_clean(*text, buf, sizeof buf);
    reading.title = title ? title : "";
    return reading;
}

// Nothing stays open between two looks at the window.
void close_title_source()
{
}

}  // namespace tavrinctl
