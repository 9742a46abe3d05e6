// Winamp's window text on Windows: its main window, of class "Winamp v1.x", shows
// "N. Artist - Title - Winamp", and players that offer Winamp's interface make a window
// of the same class. The text is read as Unicode and handed on as UTF-8.
#include <windows.h>

#include "title.h"

std::optional<std::string> title_window_text(const char*)
{
    const HWND window = FindWindowW(L"Winamp v1.x", nullptr);
    if (!window)
        return std::nullopt;
    // Read as a window title of a 255-character maximum count is read.
    wchar_t text[TITLE_BUF_SIZE - 1];
    const int length = GetWindowTextW(window, text, static_cast<int>(TITLE_BUF_SIZE - 1));
    if (length <= 0)
        return std::nullopt;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::nullopt;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

// The window tells nobody when its text changes.
bool title_needs_polling()
{
    return true;
}

// Nothing stays open between two looks at Winamp's window.
void mpris_disconnect()
{
}
