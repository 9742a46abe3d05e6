// The now-playing title: the window text of the player (Winamp's window, or what
// title_window_text makes of the platform's players) cleaned up to the song.
#include "title.h"

#include <cstring>

#include "text.h"

namespace {

const char kWinampSuffix[] = " - Winamp";
// A window title read with a maximum count of 255 holds at most 254 characters.
constexpr size_t kWindowTextMax = TITLE_BUF_SIZE - 2;

char title_buf[TITLE_BUF_SIZE];

// The last "Winamp" in text, or null.
char* last_winamp(char* text)
{
    char* last = nullptr;
    for (char* found = std::strstr(text, "Winamp"); found != nullptr;
         found = std::strstr(found + 1, "Winamp"))
        last = found;
    return last;
}

// Whether text up to `end`, without the spaces that end it, ends with '-'.
bool ends_with_dash(const char* text, const char* end)
{
    while (end > text && end[-1] == ' ')
        --end;
    return end > text && end[-1] == '-';
}

}  // namespace

std::string title_printable(const std::string& text)
{
    const std::string head = text.substr(0, utf8_fit(text, TITLE_FIELD_MAX));
    std::string out;
    out.reserve(head.size());
    for (size_t i = 0; i < head.size();) {
        uint32_t cp;
        i += decode_utf8(head, i, &cp);
        append_utf8(out, cp);
    }
    return controls_to_spaces(out);
}


std::string winamp_window_text(long long track, const std::vector<std::string>& artists,
                               const std::string& title)
{
    std::string middle;
    for (const std::string& artist : artists) {
        const std::string a = title_printable(artist);
        if (a.empty())
            continue;
        if (!middle.empty())
            middle += ", ";
        middle += a;
        if (middle.size() > kWindowTextMax)
            break;
    }
    if (!middle.empty())
        middle += " - ";
    middle += title_printable(title);

    const std::string number = std::to_string(track) + ". ";
    const size_t room = kWindowTextMax - number.size() - (sizeof kWinampSuffix - 1);
    middle.resize(utf8_fit(middle, room));
    return number + middle + kWinampSuffix;
}

const char* title_clean(const std::string& window_text, char* buf, size_t size)
{
    if (size < 2) {
        if (size == 1)
            buf[0] = '\0';
        return nullptr;
    }
    const size_t n = utf8_fit(window_text, size - 2);
    std::memcpy(buf, window_text.data(), n);
    buf[n] = '\0';
    if (buf[0] == '\0')
        return nullptr;

    // "N. Artist - Title - Winamp": cut the player's name and the separator before it,
    // never the first character. Only the last "Winamp" can be the player's, and only
    // when it begins the text or follows a '-': one in the artist or title stays.
    char* winamp = last_winamp(buf);
    if (winamp != nullptr && (winamp == buf || ends_with_dash(buf, winamp))) {
        *winamp = '\0';
        for (char* p = winamp - (winamp > buf ? 1 : 0); p > buf && (*p == ' ' || *p == '-'); --p)
            *p = '\0';
    }
    // The first '.' ends the track number.
    const char* dot = std::strchr(buf, '.');
    const char* result = dot != nullptr ? dot + 1 : buf;
    while (*result == ' ')
        ++result;
    return *result != '\0' ? result : nullptr;
}

const char* title_get_from(const char* player)
{
    title_buf[0] = '\0';
    const std::optional<std::string> text = title_window_text(player);
    if (!text)
        return nullptr;
    return title_clean(*text, title_buf, sizeof title_buf);
}

const char* title_get()
{
    return title_get_from(nullptr);
}
