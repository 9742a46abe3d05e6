// The window following the song of a media player: a private session bus, our test
// player on it, and the RDS text the emulated radio assembled at each tick.
#include "window_fixture.h"

#include <chrono>

#include "session_bus.h"
#include "test_player.h"
#include "title.h"

namespace {

class TitleTest : public TitleWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.ok()) << session.error();
        mpris_disconnect();  // a connection to an earlier test's bus must not linger
        TitleWindowTest::SetUp();
    }
    void TearDown() override
    {
        TitleWindowTest::TearDown();
        mpris_disconnect();
    }

    SessionBus session;
};

TEST_F(TitleTest, FollowsTheTrackThePlayersShowSendingEachChangeOnce)
{
    TestPlayer vlc("vlc");
    ASSERT_TRUE(vlc.ok());
    TestPlayer rhythmbox("rhythmbox");
    ASSERT_TRUE(rhythmbox.ok());

    RunTitleSteps({
        {"first track", [&] { vlc.play("Sigur R\xC3\xB3s", "Hopp\xC3\xADpolla", 3); },
         "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla", "Sigur   R\xF3s -   Hopp\xEDpolla      ", true},
        {"same track again", [] {}, "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla",
         "Sigur   R\xF3s -   Hopp\xEDpolla      ", false},
        {"paused: still the title", [&] { vlc.pause(); }, "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla",
         "Sigur   R\xF3s -   Hopp\xEDpolla      ", false},
        {"another player plays", [&] { rhythmbox.play("Air", "La femme d'argent"); },
         "Air - La femme d'argent", "Air - Lafemme   d'argent", true},
        {"words unwrapped", [&] {
             MainFramePeek::WrapWords(*frame)->SetValue(false);
             rhythmbox.play("Air", "Sexy Boy");
         },
         "Air - Sexy Boy", "Air - Sexy Boy", true},
        {"every player gone", [&] {
             rhythmbox.quit();
             vlc.quit();
         },
         "", "", true},
    });
}

// A title with accents as combining marks and a zero-width space, as players pass on
// the tags of files from Apple systems: composed on the radio, without a trace of the
// space, and the tooltip shows the letter that loses its mark.
TEST_F(TitleTest, ATitleGoesToTheRadioComposedAndTheTooltipShowsItAsSent)
{
    TestPlayer vlc("vlc");
    ASSERT_TRUE(vlc.ok());
    MainFramePeek::WrapWords(*frame)->SetValue(false);
    vlc.play("Beyonce\u0301", "Dvor\u030Ca\u0301k\u200B", 2);
    TickTitle();
    EXPECT_EQ(tx->rds_text(), "Beyonc\xE9 - Dvor\xE1k");
    EXPECT_EQ(RdsText()->GetToolTipText(),
              wxString::FromUTF8("sent as: Beyonc\u00E9 - Dvor\u00E1k"));
}

TEST_F(TitleTest, UntickedBoxLooksAtNoTitleAndTickingAgainSendsOnlyANewOne)
{
    TestPlayer vlc("vlc");
    ASSERT_TRUE(vlc.ok());
    vlc.play("Massive Attack", "Teardrop");
    TickTitle();
    ASSERT_EQ(tx->rds_texts_completed(), 1);

    MainFramePeek::WinampTitle(*frame)->SetValue(false);
    vlc.play("Portishead", "Roads");
    TickTitle();
    EXPECT_EQ(tx->rds_texts_completed(), 1);
    EXPECT_EQ(MainFramePeek::LastTitle(*frame), "Massive Attack - Teardrop");

    MainFramePeek::WinampTitle(*frame)->SetValue(true);
    TickTitle();
    EXPECT_EQ(tx->rds_texts_completed(), 2);
    EXPECT_EQ(RdsText()->GetValue(), "Portishead - Roads");
    EXPECT_EQ(log.Count("tavrin: RDS Entry: 'Portishead - Roads'"), 1);
}

// After a power scan or an unplug the title counts as new: it is sent again.
TEST_F(TitleTest, TheTitleIsSentAgainOnceTheRdsControlsComeBack)
{
    TestPlayer vlc("vlc");
    ASSERT_TRUE(vlc.ok());
    vlc.play("Moby", "Porcelain");
    TickTitle();
    ASSERT_EQ(tx->rds_texts_completed(), 1);

    bus.unplug_all();
    frame->CheckDevice();
    EXPECT_EQ(MainFramePeek::LastTitle(*frame), "");
    tx = &PlugAndValidate();
    TickTitle();
    EXPECT_EQ(tx->rds_text(), "Moby -  Porcelain       ");
}

// A title longer than the entry takes is cut to its first 96 characters, never
// refused whole (which sent an empty text); a "Winamp" inside it stays.
TEST_F(TitleTest, ALongTitleIsCutToWhatTheEntryTakes)
{
    TestPlayer vlc("vlc");
    ASSERT_TRUE(vlc.ok());
    const std::pair<size_t, size_t> cases[] = {{96, 96}, {97, 96}, {150, 96}};
    for (const auto& [length, kept] : cases) {
        SCOPED_TRACE(length);
        // "DJ Winamp - " and accented letters up to the length, in characters.
        wxString title = "DJ Winamp - ";
        while (title.length() < length)
            title += wxString::FromUTF8("Ã©");
        const wxString song = title.Mid(12);
        vlc.play("DJ Winamp", std::string(song.utf8_str()));
        TickTitle();
        EXPECT_EQ(RdsText()->GetValue(), title.Left(kept));
        EXPECT_EQ(MainFramePeek::RdsSent(*frame).size(), kept);
        EXPECT_EQ(MainFramePeek::RdsSent(*frame).substr(0, 12), "DJ Winamp - ");
    }
    EXPECT_EQ(log.Count("tavrin: RDS Entry: ''"), 0);
}

// A player that has just opened a file names the file, and its tags a moment later: the
// tick that sees the file name waits for the title to stay the same, and only the tags
// go out.
TEST_F(TitleTest, AFileNameThatTheTagsReplaceAtOnceIsNotSent)
{
    MainFramePeek::SetTitleSettleMs(*frame, 300);
    TestPlayer mpv("mpv");
    ASSERT_TRUE(mpv.ok());
    ASSERT_TRUE(mpv.play_file("song1.ogg", "Zo\xC3\xAB", "Second Song", 150));
    TickTitle();
    EXPECT_EQ(tx->rds_texts_completed(), 1);
    EXPECT_EQ(RdsText()->GetValue(), wxString::FromUTF8("Zo\xC3\xAB - Second Song"));
    EXPECT_EQ(log.Count("tavrin: RDS Entry: 'song1.ogg'"), 0);
    EXPECT_EQ(log.Count("song1.ogg"), 0);
}

// A player that stops answering costs one short wait, never a frozen window.
TEST_F(TitleTest, AHungPlayerGivesNoTitleWithoutHangingTheWindow)
{
    TestPlayer vlc("vlc");
    ASSERT_TRUE(vlc.ok());
    vlc.play("Boards of Canada", "Roygbiv");
    TickTitle();
    ASSERT_EQ(RdsText()->GetValue(), "Boards of Canada - Roygbiv");

    vlc.hang();
    const auto start = std::chrono::steady_clock::now();
    TickTitle();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(3)) << "the title poll waited for the hung player";
    EXPECT_EQ(RdsText()->GetValue(), "");
    vlc.resume();
    TickTitle();
    EXPECT_EQ(RdsText()->GetValue(), "Boards of Canada - Roygbiv");
}

} // namespace
