// The media players on a private system bus: MPRIS players there, the players of phones
// that a stand-in BlueZ shows, chosen by the same rules, and players that the bus's
// policy does not let us call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "session_bus.h"
#include "test_bluez.h"
#include "test_player.h"
#include "title.h"

namespace {

const char kPhone[] = "/org/bluez/hci0/dev_00_11_22_33_44_55/player0";
const char kPhoneName[] = "bluez.hci0.dev_00_11_22_33_44_55.player0";
const char kTablet[] = "/org/bluez/hci0/dev_66_77_88_99_AA_BB/player1";
const char kTabletName[] = "bluez.hci0.dev_66_77_88_99_AA_BB.player1";

// A player as one line: "name status window text".
std::vector<std::string> players(const char* player = nullptr)
{
    std::vector<std::string> lines;
    for (const MprisPlayer& p : mpris_players(player))
        lines.push_back(p.bus_name + " " + p.name + " " + p.status + " " +
                        p.window_text.value_or("(none)"));
    return lines;
}

// The players once the signals sent have come in: asked again until they are
// `expected`, for two seconds at most.
std::vector<std::string> players_heard(const std::vector<std::string>& expected)
{
    const long long end = test_clock_ms() + 2000;
    std::vector<std::string> found = players();
    while (found != expected && test_clock_ms() < end) {
        usleep(5000);
        found = players();
    }
    return found;
}

class MprisSystemBusTest : public testing::Test {
protected:
    void SetUp() override { mpris_use_bus(TitleBus::System); }
    void TearDown() override { mpris_use_bus(TitleBus::Session); }

    // The machine's own buses are never asked.
    EnvSetting no_runtime_dir_{"XDG_RUNTIME_DIR", nullptr};
    EnvSetting no_session_bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScratchDir nowhere_;
    EnvSetting no_system_bus_{"DBUS_SYSTEM_BUS_ADDRESS",
                              ("unix:path=" + nowhere_.file("no_bus")).c_str()};
};

TEST_F(MprisSystemBusTest, PhonesAndPlayersAreChosenByTheSameRules)
{
    EXPECT_EQ(players(), std::vector<std::string>{});
    EXPECT_FALSE(mpris_bus_reached()) << "no system bus yet";

    SystemBus system;
    ASSERT_TRUE(system.ok()) << system.error();
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer desktop("rhythmbox");  // on the session bus: not looked at
    ASSERT_TRUE(desktop.play("Air", "Sexy Boy"));
    TestPlayer mpd("mpd", TestBusType::System);
    ASSERT_TRUE(mpd.signal_changes() && mpd.play("Moby", "Porcelain", 2) && mpd.stop());
    std::optional<TestBluez> bluez(std::in_place);
    ASSERT_TRUE(bluez->ok());
    std::optional<TestPhone> phone(std::in_place, *bluez, kPhone);
    ASSERT_TRUE(phone->connected() && phone->play("Daft Punk", "One More Time", 7));
    TestPhone tablet(*bluez, kTablet);
    ASSERT_TRUE(tablet.connected() && tablet.set_track("{'Title': <'Around the World'>}") &&
                tablet.pause());

    // BlueZ's objects as they were when first asked: a phone that plays comes first,
    // BlueZ's "playing" and "paused" rank as MPRIS's, its track number is taken.
    const std::string porcelain =
        "org.mpris.MediaPlayer2.mpd mpd Stopped 2. Moby - Porcelain - Winamp";
    const std::string tablet_paused =
        std::string("org.bluez ") + kTabletName + " Paused 1. Around the World - Winamp";
    EXPECT_EQ(players(),
              (std::vector<std::string>{std::string("org.bluez ") + kPhoneName +
                                            " Playing 7. Daft Punk - One More Time - Winamp",
                                        tablet_paused, porcelain}));
    EXPECT_TRUE(mpris_bus_reached());
    EXPECT_EQ(players("bluez").size(), 2u);
    EXPECT_EQ(players("mpd"), std::vector<std::string>{porcelain});

    // A new song, a pause, a player that plays, all heard from the signals.
    ASSERT_TRUE(phone->set_track("{'Title': <'Digital Love'>, 'Artist': <'Daft Punk'>}"));
    ASSERT_TRUE(phone->pause() && mpd.play("Moby", "Honey", 3));
    const std::string honey = "org.mpris.MediaPlayer2.mpd mpd Playing 3. Moby - Honey - Winamp";
    const std::string love =
        std::string("org.bluez ") + kPhoneName + " Paused 1. Daft Punk - Digital Love - Winamp";
    EXPECT_EQ(players_heard({honey, love, tablet_paused}),
              (std::vector<std::string>{honey, love, tablet_paused}));
    EXPECT_FALSE(title_needs_polling()) << "BlueZ and the player tell of their changes";

    // The phone goes away; then BlueZ ends, and one that comes back already shows a
    // phone.
    ASSERT_TRUE(phone->disconnect());
    EXPECT_EQ(players_heard({honey, tablet_paused}),
              (std::vector<std::string>{honey, tablet_paused}));
    bluez->quit();
    EXPECT_EQ(players_heard({honey}), std::vector<std::string>{honey});
    bluez.emplace();
    ASSERT_TRUE(bluez->ok());
    phone.emplace(*bluez, kPhone);
    ASSERT_TRUE(phone->connected() && phone->play("", "Veridis Quo"));
    const std::string quo =
        std::string("org.bluez ") + kPhoneName + " Playing 1. Veridis Quo - Winamp";
    EXPECT_EQ(players_heard({quo, honey}), (std::vector<std::string>{quo, honey}));
    EXPECT_STREQ(title_get(), "Veridis Quo");

    // The session bus has its own players.
    mpris_use_bus(TitleBus::Session);
    EXPECT_EQ(players(),
              std::vector<std::string>{
                  "org.mpris.MediaPlayer2.rhythmbox rhythmbox Playing 1. Air - Sexy Boy - Winamp"});
}

// A phone's Track as BlueZ may send it, odd ones included: read as an MPRIS player's
// metadata, or no title at all.
// A phone none of whose signals arrive (one that connected as follow-title started was
// once never seen until its next song) is found all the same: while BlueZ shows no phone
// it is asked at each call, and no more once it shows one.
TEST_F(MprisSystemBusTest, APhoneThatWasNeverToldOfIsFoundWhileBlueZShowedNone)
{
    SystemBus system;
    ASSERT_TRUE(system.ok()) << system.error();
    TestBluez bluez;
    ASSERT_TRUE(bluez.ok());
    EXPECT_EQ(players(), std::vector<std::string>{});
    EXPECT_TRUE(title_needs_polling()) << "BlueZ shows no phone";
    ASSERT_TRUE(bluez.command(std::string("appear ") + kPhone + " {'Title': <'One More Time'>}"));
    EXPECT_EQ(players(), std::vector<std::string>{std::string("org.bluez ") + kPhoneName +
                                                  " Playing 1. One More Time - Winamp"});
    EXPECT_FALSE(title_needs_polling()) << "the phone tells of its changes";
}

TEST_F(MprisSystemBusTest, OddTracksOfAPhoneAreReadOrLeftOutWithoutHarm)
{
    SystemBus system;
    ASSERT_TRUE(system.ok()) << system.error();
    TestBluez bluez;
    ASSERT_TRUE(bluez.ok());
    TestPhone phone(bluez, kPhone);
    ASSERT_TRUE(phone.connected() && phone.set_status("playing"));
    const struct {
        const char* track;
        const char* window_text;
    } cases[] = {
        {"{'Title': <'Around the World'>, 'Artist': <'Daft Punk'>, 'Album': <'Homework'>, "
         "'TrackNumber': <uint32 7>, 'NumberOfTracks': <uint32 16>, 'Duration': <uint32 429000>}",
         "7. Daft Punk - Around the World - Winamp"},
        {"{'Title': <'Da Funk'>, 'Artist': <['Daft Punk', 'Romanthony']>}",
         "1. Daft Punk, Romanthony - Da Funk - Winamp"},
        {"{'Title': <'Tick\\ttock'>, 'TrackNumber': <'three'>}", "1. Tick tock - Winamp"},
        {"{'Title': <''>, 'Artist': <'Daft Punk'>}", "(none)"},
        {"{'Title': <42>}", "(none)"},
        {"{}", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        ASSERT_TRUE(phone.set_track(c.track));
        const std::vector<std::string> expected = {std::string("org.bluez ") + kPhoneName +
                                                   " Playing " + c.window_text};
        EXPECT_EQ(players_heard(expected), expected);
    }
}

TEST_F(MprisSystemBusTest, PlayersThatThePolicyRefusesAreNamedAndAskedAgain)
{
    SystemBus system({"org.mpris.MediaPlayer2.vlc"});
    ASSERT_TRUE(system.ok()) << system.error();
    TestPlayer mpd("mpd", TestBusType::System);
    TestPlayer vlc("vlc", TestBusType::System);
    TestBluez bluez;
    ASSERT_TRUE(bluez.ok());
    TestPhone phone(bluez, kPhone);
    ASSERT_TRUE(mpd.play("Moby", "Porcelain") && vlc.signal_changes() &&
                vlc.play("Air", "Sexy Boy") && vlc.pause() &&
                phone.play("Daft Punk", "Aerodynamic"));

    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look);
        EXPECT_EQ(players(),
                  std::vector<std::string>{
                      "org.mpris.MediaPlayer2.vlc vlc Paused 1. Air - Sexy Boy - Winamp"});
        EXPECT_EQ(mpris_refused(),
                  (std::vector<std::string>{"org.mpris.MediaPlayer2.mpd", "org.bluez"}));
        EXPECT_TRUE(title_needs_polling()) << "a refused player may be allowed later";
    }
    EXPECT_EQ(mpd.times_asked(), 0) << "the bus kept every call from it";

    // Once a policy lets us in, the next look reads them, on the same connection. The
    // rules are the README's ("Players on the system bus"): reading only.
    system.allow({"org.mpris.MediaPlayer2.vlc"},
                 "<allow send_destination=\"org.mpris.MediaPlayer2.mpd\"\n"
                 "       send_interface=\"org.freedesktop.DBus.Properties\" send_member=\"Get\"/>\n"
                 "<allow send_destination=\"org.bluez\"\n"
                 "       send_interface=\"org.freedesktop.DBus.ObjectManager\"\n"
                 "       send_member=\"GetManagedObjects\"/>\n");
    const std::vector<std::string> all = {
        std::string("org.bluez ") + kPhoneName + " Playing 1. Daft Punk - Aerodynamic - Winamp",
        "org.mpris.MediaPlayer2.mpd mpd Playing 1. Moby - Porcelain - Winamp",
        "org.mpris.MediaPlayer2.vlc vlc Paused 1. Air - Sexy Boy - Winamp"};
    EXPECT_EQ(players_heard(all), all);
    EXPECT_EQ(mpris_refused(), std::vector<std::string>{});
}

}  // namespace
