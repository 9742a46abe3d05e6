// The clean-up of a window text into the song's title, and the window text that a
// player's track makes.
#include <gtest/gtest.h>

#include <cstring>

#include "text.h"
#include "title.h"

namespace {

// The cleaned title, or "(null)".
std::string cleaned(const std::string& window_text, size_t size = TITLE_BUF_SIZE)
{
    std::vector<char> buf(size + 1, 'X');
    const char* t = title_clean(window_text, buf.data(), size);
    EXPECT_EQ(buf[size], 'X') << "written past the buffer";
    if (t == nullptr)
        return "(null)";
    EXPECT_TRUE(t >= buf.data() && t < buf.data() + size);
    return t;
}

TEST(TitleClean, CutsTrackNumberAndPlayerName)
{
    const struct {
        const char* window_text;
        const char* title;
    } cases[] = {
        {"12. Artist - Song - Winamp", "Artist - Song"},
        {"Artist - Song - Winamp", "Artist - Song"},
        {"Winamp 5.5", "(null)"},
        {"Dr. Jones - Tune - Winamp", "Jones - Tune"},
        {"Artist - Song", "Artist - Song"},
        {"", "(null)"},
        {"   ", "(null)"},
        {"7.", "(null)"},
        {"1. - Winamp", "(null)"},
        // The walk back never erases the first character.
        {"- Winamp", "-"},
        {"-- Winamp", "-"},
        {"3.   Spaced   -  - Winamp", "Spaced"},
        {"1. Artist - Song - Winamp [Paused]", "Artist - Song"},
        // Only the last "Winamp" can be the player's name, and only after a '-' or at the
        // start; one in the artist or the title stays; only the exact word.
        {"1. DJ Winamp - Hits - Winamp", "DJ Winamp - Hits"},
        {"1. Artist - Winamp Song - Winamp", "Artist - Winamp Song"},
        {"1. Winamp Fan - Song - Winamp", "Winamp Fan - Song"},
        {"1. Song - Winamp - Winamp", "Song - Winamp"},
        {"1. Hits of DJ Winamp", "Hits of DJ Winamp"},
        {"1. Song - Winamp - DJ Winamp", "Song - Winamp - DJ Winamp"},
        {"1. Song -DJ Winamp", "Song -DJ Winamp"},
        {"Winamp", "(null)"},
        {"1. winamp fan - Song", "winamp fan - Song"},
        {"1. Artist - Song -- Winamp", "Artist - Song"},
        {"1. A-Side - Song-Winamp", "A-Side - Song"},
        {"1. Sigur R\xC3\xB3s - Hopp\xC3\xADpolla - Winamp", "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window_text);
        EXPECT_EQ(cleaned(c.window_text), c.title);
    }
}

TEST(TitleClean, TakesAtMost254BytesAndNeverHalfACharacter)
{
    EXPECT_EQ(cleaned(std::string(300, 'a')), std::string(254, 'a'));
    // 253 bytes and a two-byte character: the character does not fit and is left out.
    EXPECT_EQ(cleaned(std::string(253, 'a') + "\xC3\xA9" + "tail"), std::string(253, 'a'));
    EXPECT_EQ(cleaned(std::string(252, 'a') + "\xC3\xA9" + "tail"),
              std::string(252, 'a') + "\xC3\xA9");
    // " - Winamp" beyond the 254 bytes is not seen.
    EXPECT_EQ(cleaned(std::string(250, 'a') + " - Winamp"), std::string(250, 'a') + " - W");

    // Small buffers.
    EXPECT_EQ(cleaned("Song", 6), "Song");
    EXPECT_EQ(cleaned("Songs", 6), "Song");
    EXPECT_EQ(cleaned("\xE2\x82\xAC", 4), "(null)");
    EXPECT_EQ(cleaned("Song", 2), "(null)");
    char one = 'X';
    EXPECT_EQ(title_clean("Song", &one, 1), nullptr);
    EXPECT_EQ(one, '\0');
}

TEST(WinampWindowText, NumberArtistsAndTitle)
{
    const struct {
        long long track;
        std::vector<std::string> artists;
        std::string title;
        std::string window_text;
    } cases[] = {
        {12, {"Artist"}, "Song", "12. Artist - Song - Winamp"},
        {1, {}, "Song", "1. Song - Winamp"},
        {1, {"A", "B", "C"}, "Song", "1. A, B, C - Song - Winamp"},
        {1, {"", "B", ""}, "Song", "1. B - Song - Winamp"},
        {-3, {"A"}, "Song", "-3. A - Song - Winamp"},
        // Control characters become spaces, C1 ones too; broken UTF-8 becomes U+FFFD.
        {1, {"Tab\tArtist"}, "Line\nbreak\r\x7F", "1. Tab Artist - Line break   - Winamp"},
        {1, {}, "C1\xC2\x85" "end", "1. C1 end - Winamp"},
        {1, {}, std::string("nul\0byte", 8), "1. nul byte - Winamp"},
        {1, {"\xFF" "x"}, "\xC3", "1. \xEF\xBF\xBDx - \xEF\xBF\xBD - Winamp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window_text);
        EXPECT_EQ(winamp_window_text(c.track, c.artists, c.title), c.window_text);
    }
}

TEST(WinampWindowText, LongTracksFitTheBufferWithTheirPlayerName)
{
    const std::string long_title(600, 'x');
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xE2\x82\xAC";  // three bytes each
    const struct {
        std::vector<std::string> artists;
        std::string title;
        std::string cleaned_start;
    } cases[] = {
        {{"Artist"}, long_title, "Artist - xxx"},
        {{wide}, "Song", "\xE2\x82\xAC\xE2\x82\xAC"},
        {std::vector<std::string>(5000, "Band"), "Song", "Band, Band, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cleaned_start);
        const std::string text = winamp_window_text(1234567, c.artists, c.title);
        EXPECT_LE(text.size(), 254u);
        EXPECT_EQ(utf8_fit(text, text.size()), text.size()) << "a character was cut";
        EXPECT_EQ(text.substr(text.size() - 9), " - Winamp");
        EXPECT_EQ(text.substr(0, 9), "1234567. ");
        const std::string title = cleaned(text);
        EXPECT_EQ(title.substr(0, c.cleaned_start.size()), c.cleaned_start);
        EXPECT_EQ(title.find("Winamp"), std::string::npos);
        EXPECT_NE(title.back(), ' ');
    }
}

}  // namespace
