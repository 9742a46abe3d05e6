// The window following Winamp's window on Windows: a real window of Winamp's class,
// retitled as Winamp does for each track, and the RDS text the emulated radio assembled
// at each tick of the title timer.
#include "window_fixture.h"

#include <memory>

#include "winamp_window.h"

namespace {

using WinampTitleWindowTest = TitleWindowTest;

TEST_F(WinampTitleWindowTest, SendsEachTrackOfWinampsWindowOnceInLatin1)
{
    auto winamp = std::make_unique<WinampWindow>();
    ASSERT_TRUE(winamp->ok()) << GetLastError();
    RunTitleSteps({
        {"a track with accents", [&] { winamp->show("3. Sigur R\xC3\xB3s - Hopp\xC3\xADpolla - Winamp"); },
         "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla", "Sigur   R\xF3s -   Hopp\xEDpolla      ", true},
        {"the same track again", [] {}, "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla",
         "Sigur   R\xF3s -   Hopp\xEDpolla      ", false},
        {"outside Latin-1",
         [&] { winamp->show("4. \xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 - Winamp"); },
         // The entry shows the title; only the radio's text is in Latin-1.
         "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0",
         "???? -  ??????  ", true},
        // Composed on the radio, the zero-width space dropped, the mark of r left out.
        {"accents as marks and a zero-width space",
         [&] { winamp->show("7. Dvor\u030Ca\u0301k\u200B - Rusalka - Winamp"); },
         "Dvor\u030Ca\u0301k\u200B - Rusalka", "Dvor\xE1k -Rusalka ", true},
        {"an artist named like the player", [&] { winamp->show("5. DJ Winamp - Air - Winamp"); },
         "DJ Winamp - Air", "DJ      Winamp -Air     ", true},
        {"stopped: the player's name only", [&] { winamp->show("Winamp 2.95"); }, "", "", true},
        {"a track once more", [&] { winamp->show("6. Air - Sexy Boy - Winamp"); }, "Air - Sexy Boy",
         "Air -   Sexy Boy", true},
        {"the window closes", [&] { winamp.reset(); }, "", "", true},
    });
}

}  // namespace
