// The now-playing title from Winamp's window (class "Winamp v1.x"), as the window takes
// it; players that offer Winamp's interface make such a window too.
#include "title_source.h"

#include <windows.h>

#include "command_line.h"
#include "title.h"

namespace tavrinctl {

void use_title_bus(const char* bus)
{
    if (bus)
        throw UsageError{
            "--bus names a D-Bus bus of Linux; on Windows follow-title reads the "
            "window of Winamp"};
}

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

// The window tells nobody of a new text: it is looked at again and again.
bool title_source_needs_polling()
{
    return true;
}

void wait_for_news(StopSignals* signals, unsigned limit_ms, int)
{
    if (signals)
        signals->wait(limit_ms);
    else
        Sleep(limit_ms == kWaitNoLimit ? INFINITE : limit_ms);
}

}  // namespace tavrinctl
