// The now-playing title from media players on a private session bus: which player is
// taken, players that change, quit, hang or send odd metadata, and buses that are
// missing, go away, come back or stop answering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "session_bus.h"
#include "test_player.h"
#include "title.h"

namespace {

// The cleaned title, or "(null)".
std::string title(const char* player = nullptr)
{
    // A null `player` leaves the choice open to all players. The text is copied, so a test can
    // compare it after later calls.
    const char* t = title_get_from(player);
    return t != nullptr ? t : "(null)";
}

// The uncleaned form, such as "12. Artist - Song - Winamp", from which title() drops the number
// and the ending. "(none)" marks an empty optional.
std::string window_title(const char* player = nullptr)
{
    return mpris_window_title(player).value_or("(none)");
}

// Keeps the order of mpris_players(), so tests can check the ranking as well as the set. A name is
// the bus name without "org.mpris.MediaPlayer2.".
std::vector<std::string> player_names(const char* player = nullptr)
{
    std::vector<std::string> names;
    for (const MprisPlayer& p : mpris_players(player))
        names.push_back(p.name);
    return names;
}

// How long `f` took, in milliseconds.
template <class F>
long long elapsed_ms(F f)
{
    const long long start = test_clock_ms();
    f();
    return test_clock_ms() - start;
}

// The title once the signals that a player sent have come in: asked again and again
// until it is `expected`, for two seconds at most.
std::string title_heard(const std::string& expected)
{
    // The last title is returned even when time runs out, so the caller's EXPECT_EQ shows what was
    // there instead.
    const long long end = test_clock_ms() + 2000;
    std::string t = title();
    while (t != expected && test_clock_ms() < end) {
        usleep(5000);
        t = title();
    }
    return t;
}

// Far below the bus's own 25 s for a call, far above the 250 ms that a poll may take.
constexpr long long kBounded = 2000;

// Each test has a bus of its own. Players are locals of the test body, so they go first; TearDown
// then drops the connection, and the bus itself is destroyed after that.
class MprisTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.ok()) << bus.error(); }
    void TearDown() override { mpris_disconnect(); }

    SessionBus bus;
};

// Takes one player through its states in order. Stopping keeps the title; only empty metadata
// removes it, and the player is still listed then, without a window text.
TEST_F(MprisTest, FollowsOnePlayerThroughTrackChangesPauseAndStop)
{
    EXPECT_EQ(title(), "(null)") << "no player yet";
    TestPlayer vlc("vlc");
    ASSERT_TRUE(vlc.ok());
    EXPECT_EQ(title(), "(null)") << "stopped, without metadata";

    ASSERT_TRUE(vlc.play("Sigur R\xC3\xB3s", "Hopp\xC3\xADpolla", 12));
    EXPECT_EQ(window_title(), "12. Sigur R\xC3\xB3s - Hopp\xC3\xADpolla - Winamp");
    EXPECT_EQ(title(), "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla");
    EXPECT_EQ(std::string(title_get()), "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla");

    ASSERT_TRUE(vlc.play("", "Untitled Jam"));
    // Without an artist, its separator goes too, and the number is 1.
    EXPECT_EQ(window_title(), "1. Untitled Jam - Winamp");
    EXPECT_EQ(title(), "Untitled Jam");

    ASSERT_TRUE(vlc.pause());
    EXPECT_EQ(title(), "Untitled Jam");
    ASSERT_TRUE(vlc.stop());
    EXPECT_EQ(title(), "Untitled Jam") << "a stopped player is still a player";
    // The type has to be written out, because a bare {} does not tell GVariant what the dictionary
    // holds.
    ASSERT_TRUE(vlc.set_metadata("@a{sv} {}"));
    EXPECT_EQ(title(), "(null)");

    const std::vector<MprisPlayer> players = mpris_players();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].bus_name, "org.mpris.MediaPlayer2.vlc");
    EXPECT_EQ(players[0].status, "Stopped");
    EXPECT_FALSE(players[0].window_text);
}

// A player that tells of its changes is asked once; after that its song, status and
// leaving are known from what it and the bus say, and nobody is asked while nothing
// changes.
TEST_F(MprisTest, APlayerThatTellsOfItsChangesIsNotAskedAgain)
{
    // This look comes before either player exists, so both of them appear to a reader that has
    // already looked once.
    EXPECT_EQ(title(), "(null)");
    TestPlayer vlc("vlc"), quiet("quiet");
    ASSERT_TRUE(vlc.ok() && quiet.ok() && vlc.signal_changes());
    // `quiet` never tells of changes, so as long as it is on the bus polling stays necessary. It
    // is paused to leave the title to vlc.
    ASSERT_TRUE(vlc.play("Air", "Alpha", 2) && quiet.play("Quiet", "Song") && quiet.pause());
    EXPECT_EQ(title(), "Air - Alpha");
    ASSERT_TRUE(vlc.play("Air", "Beta", 3));
    EXPECT_EQ(title_heard("Air - Beta"), "Air - Beta");
    quiet.quit();
    const long long end = test_clock_ms() + 2000;
    // Calls title() while waiting, until the departure of `quiet` has been taken in.
    while (title_needs_polling() && test_clock_ms() < end) {
        usleep(5000);
        title();
    }
    EXPECT_FALSE(title_needs_polling()) << "only a player that tells is left";

    // From here the count is the baseline: it must stay the same through the new song and the
    // stop, and rise only once Metadata is unset.
    const int asked = vlc.times_asked();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(title(), "Air - Beta");
    EXPECT_EQ(vlc.times_asked(), asked) << "nothing changed: nobody asked";
    // The new song, the status and the properties that are gone come with the signals.
    ASSERT_TRUE(vlc.play("Air", "Gamma", 4));
    EXPECT_EQ(title_heard("Air - Gamma"), "Air - Gamma");
    EXPECT_EQ(vlc.times_asked(), asked) << "the signal said it all";
    ASSERT_TRUE(vlc.stop());
    // The title stays the same when a player stops, so title_heard() could not show that the
    // status came in. An empty list gives "", which fails the comparison instead of reading
    // players[0].
    const auto status_heard = [] {
        const long long end = test_clock_ms() + 2000;
        std::vector<MprisPlayer> players = mpris_players();
        while ((players.empty() || players[0].status != "Stopped") && test_clock_ms() < end) {
            usleep(5000);
            players = mpris_players();
        }
        return players.empty() ? "" : players[0].status;
    };
    EXPECT_EQ(status_heard(), "Stopped");
    EXPECT_EQ(vlc.times_asked(), asked);

    // This change comes without a new value, so the reader has to ask for it, and the count goes
    // up.
    ASSERT_TRUE(vlc.unset("Metadata"));
    EXPECT_EQ(title_heard("(null)"), "(null)") << "a property named as changed is read again";
    EXPECT_GT(vlc.times_asked(), asked);
    ASSERT_TRUE(vlc.play("Air", "Delta"));
    EXPECT_EQ(title_heard("Air - Delta"), "Air - Delta");
    vlc.quit();
    EXPECT_EQ(title_heard("(null)"), "(null)") << "the bus tells of the player that left";
}

// A player that never tells of a change is asked at every look, so that its new song is
// still found.
TEST_F(MprisTest, APlayerThatNeverTellsIsAskedAtEveryLook)
{
    // signal_changes() is not called here. The title is therefore checked right after play(), with
    // no waiting: the look itself must fetch the new song.
    TestPlayer player("mute");
    ASSERT_TRUE(player.ok() && player.play("Mute", "One"));
    EXPECT_EQ(title(), "Mute - One");
    EXPECT_TRUE(title_needs_polling());
    const int asked = player.times_asked();
    ASSERT_TRUE(player.play("Mute", "Two"));
    EXPECT_EQ(title(), "Mute - Two");
    EXPECT_GT(player.times_asked(), asked);
}

// The names run against the expected order: gamma plays, beta is paused, alpha is stopped. A
// ranking by name alone would give alpha first.
TEST_F(MprisTest, PlayingComesBeforePausedBeforeTheRest)
{
    TestPlayer alpha("alpha"), beta("beta"), gamma("gamma");
    ASSERT_TRUE(alpha.ok() && beta.ok() && gamma.ok());
    ASSERT_TRUE(alpha.play("A", "Stopped Song") && alpha.stop());
    ASSERT_TRUE(beta.play("B", "Paused Song") && beta.pause());
    ASSERT_TRUE(gamma.play("G", "Playing Song"));
    EXPECT_EQ(title(), "G - Playing Song");
    EXPECT_EQ(player_names(), (std::vector<std::string>{"gamma", "beta", "alpha"}));

    // Beta comes first by name, but only gamma has been seen playing, at the look above.
    ASSERT_TRUE(gamma.pause());
    EXPECT_EQ(title(), "G - Playing Song") << "of the paused, the one that played last";
    // Having played last counts only among paused players: with all three stopped, alpha wins by
    // name although gamma was the one seen playing.
    ASSERT_TRUE(beta.stop() && gamma.stop());
    EXPECT_EQ(title(), "A - Stopped Song");

    // A player whose status is not a string counts as any other.
    ASSERT_TRUE(alpha.set("PlaybackStatus", "<7>") && beta.pause());
    EXPECT_EQ(title(), "B - Paused Song");

    // The preferred player without a title gives way to the next one that has one.
    ASSERT_TRUE(gamma.set_status("Playing") && gamma.unset("Metadata"));
    EXPECT_EQ(title(), "B - Paused Song");
    ASSERT_TRUE(gamma.set_metadata("{'xesam:artist': <['G']>}"));
    EXPECT_EQ(title(), "B - Paused Song");
}

// Of the paused players the one that played last wins, so that pausing the song on the
// radio keeps it there; two never seen playing go by bus name. The same whether the
// players tell of their changes or are asked at every look.
TEST_F(MprisTest, OfThePausedPlayersTheOneThatPlayedLastWins)
{
    // Both passes must give the same results, although one learns of a change from signals and the
    // other by asking.
    for (const bool tell : {false, true}) {
        SCOPED_TRACE(tell ? "players that tell" : "players that are asked");
        TestPlayer alpha("alpha"), beta("beta");
        ASSERT_TRUE(alpha.ok() && beta.ok());
        ASSERT_TRUE(alpha.signal_changes(tell) && beta.signal_changes(tell));
        // The status that a player told of is in before the title is looked at.
        const auto paused = [](TestPlayer& p) {
            // The title is the same for a playing and a paused song, so it cannot show that the
            // pause was noticed. Without this wait the player might still win as playing, and the
            // check after it would prove nothing about paused ones.
            const long long end = test_clock_ms() + 2000;
            for (bool heard = false; !heard && test_clock_ms() < end; usleep(5000))
                for (const MprisPlayer& seen : mpris_players(p.name().c_str()))
                    heard = heard || seen.status == "Paused";
        };
        // No look falls between play() and pause(), so both players are first met as paused and
        // the bus name decides.
        ASSERT_TRUE(alpha.play("A", "First") && alpha.pause());
        ASSERT_TRUE(beta.play("B", "First") && beta.pause());
        EXPECT_EQ(title(), "A - First") << "neither seen playing";

        ASSERT_TRUE(beta.play("B", "Second"));
        // This look matters beyond its check: beta must be seen playing to rank above alpha once
        // it is paused.
        EXPECT_EQ(title_heard("B - Second"), "B - Second");
        ASSERT_TRUE(beta.pause());
        paused(beta);
        EXPECT_EQ(title(), "B - Second");
        EXPECT_EQ(player_names(), (std::vector<std::string>{"beta", "alpha"}));

        ASSERT_TRUE(alpha.play("A", "Third"));
        EXPECT_EQ(title_heard("A - Third"), "A - Third");
        ASSERT_TRUE(alpha.pause());
        paused(alpha);
        EXPECT_EQ(title(), "A - Third");
        // Ends the pass without a connection, so the next one also meets its new players only
        // after they are paused.
        mpris_disconnect();
    }
}

// A name matches whole parts between dots: "vlc" takes vlc and vlc.instance4711 but not vlcx,
// which is playing and would show up if a mere prefix were enough.
TEST_F(MprisTest, ChoosesAPlayerByTheLastPartOfItsName)
{
    TestPlayer vlc("vlc"), instance("vlc.instance4711"), spotify("spotify"), other("vlcx");
    ASSERT_TRUE(vlc.ok() && instance.ok() && spotify.ok() && other.ok());
    ASSERT_TRUE(vlc.play("V", "Paused") && vlc.pause());
    ASSERT_TRUE(instance.play("I", "Playing"));
    ASSERT_TRUE(spotify.play("S", "Spotify Song"));
    ASSERT_TRUE(other.play("X", "Other"));

    // The instance comes first because it is playing while plain vlc is paused.
    EXPECT_EQ(player_names("vlc"), (std::vector<std::string>{"vlc.instance4711", "vlc"}));
    EXPECT_EQ(title("vlc"), "I - Playing");
    EXPECT_EQ(title("vlc.instance4711"), "I - Playing");
    EXPECT_EQ(title("spotify"), "S - Spotify Song");
    EXPECT_EQ(title("org.mpris.MediaPlayer2.spotify"), "S - Spotify Song");
    // A piece of a part, a later part alone, an unknown player, an empty name and the bare prefix
    // all match nobody. An empty name thus differs from a null one, which means any player.
    for (const char* none : {"vl", "instance4711", "rhythmbox", "", "org.mpris.MediaPlayer2."}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(title(none), "(null)");
        EXPECT_TRUE(player_names(none).empty());
    }
    // The roles are swapped, so plain vlc now wins. "Paused" in the expected title is the name of
    // its song, not its status.
    ASSERT_TRUE(instance.pause() && vlc.set_status("Playing"));
    EXPECT_EQ(title("vlc"), "V - Paused");
}

TEST_F(MprisTest, APlayerThatQuitsLeavesNoTitle)
{
    TestPlayer first("first"), second("second");
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.play("One", "Song") && second.play("Two", "Song") && second.pause());
    EXPECT_EQ(title(), "One - Song");
    // There is no waiting after quit(): the very next look must already pass over the player that
    // left.
    first.quit();
    EXPECT_EQ(title(), "Two - Song");
    second.quit();
    EXPECT_EQ(title(), "(null)");
}

TEST_F(MprisTest, AHungPlayerCostsABoundedWaitAndHidesNoOther)
{
    // The stuck player is playing and sorts first by name, while the good one is only paused, so
    // the one that hangs is also the one that would be preferred.
    TestPlayer stuck("aaa.stuck"), good("good");
    ASSERT_TRUE(stuck.ok() && good.ok());
    ASSERT_TRUE(stuck.play("Stuck", "Song") && good.play("Good", "Song") && good.pause());
    ASSERT_TRUE(stuck.hang());

    std::string t;
    EXPECT_LT(elapsed_ms([&] { t = title(); }), kBounded);
    EXPECT_EQ(t, "Good - Song");
    // With the choice narrowed to the stuck player there is nobody to fall back on, yet the wait
    // must stay bounded.
    EXPECT_LT(elapsed_ms([&] { t = title("aaa"); }), kBounded);
    EXPECT_EQ(t, "(null)");

    // Having hung once must not shut a player out: as soon as it answers, it ranks above the
    // paused one again.
    ASSERT_TRUE(stuck.resume());
    EXPECT_EQ(title(), "Stuck - Song");
}

TEST_F(MprisTest, APlayerThatVanishesInTheMiddleOfACallGivesNoTitle)
{
    TestPlayer player("leaving");
    ASSERT_TRUE(player.ok());
    ASSERT_TRUE(player.play("Gone", "Soon"));
    ASSERT_TRUE(player.vanish_in(100));
    std::string t;
    EXPECT_LT(elapsed_ms([&] { t = title(); }), kBounded);
    EXPECT_EQ(t, "(null)");
    // The second look starts with the player already gone and must not bring back its song.
    EXPECT_EQ(title(), "(null)");
}

TEST_F(MprisTest, OddMetadataIsReadOrLeftOutWithoutHarm)
{
    TestPlayer player("odd");
    ASSERT_TRUE(player.ok() && player.set_status("Playing"));
    const std::string huge(100000, 'h');
    // Metadata is in GVariant's text form. A track number counts if it is an integer that fits:
    // uint64 7 gives 7 and int64 -3 gives -3, while a string, 2.5 or the largest uint64 gives 1.
    // Empty artists are skipped, so 'A', '', 'B' becomes "A, B". Control characters turn into
    // spaces: the escape after "tab" leaves two before the dash.
    const struct {
        std::string metadata;
        std::string window_title;
    } cases[] = {
        {"'not a dictionary'", "(none)"},
        {"@a{sv} {}", "(none)"},
        {"{'xesam:title': <42>}", "(none)"},
        {"{'xesam:title': <<'boxed twice'>>}", "(none)"},
        {"{'xesam:title': <''>}", "(none)"},
        {"{'xesam:title': <@ay [0x41, 0x42]>}", "(none)"},
        {"{'xesam:title': <'Song'>, 'xesam:artist': <'Solo'>}", "1. Solo - Song - Winamp"},
        {"{'xesam:title': <'Song'>, 'xesam:artist': <[1, 2]>}", "1. Song - Winamp"},
        {"{'xesam:title': <'Song'>, 'xesam:artist': <@as []>}", "1. Song - Winamp"},
        {"{'xesam:title': <'Song'>, 'xesam:trackNumber': <'7'>}", "1. Song - Winamp"},
        {"{'xesam:title': <'Song'>, 'xesam:trackNumber': <uint64 7>}", "7. Song - Winamp"},
        {"{'xesam:title': <'Song'>, 'xesam:trackNumber': <byte 9>}", "9. Song - Winamp"},
        {"{'xesam:title': <'Song'>, 'xesam:trackNumber': <int64 -3>}", "-3. Song - Winamp"},
        {"{'xesam:title': <'Song'>, 'xesam:trackNumber': <uint64 18446744073709551615>}",
         "1. Song - Winamp"},
        {"{'xesam:title': <'Song'>, 'xesam:trackNumber': <2.5>}", "1. Song - Winamp"},
        {"{'xesam:title': <" + TestPlayer::quote("Line\none\ttab\x1B") + ">}",
         "1. Line one tab  - Winamp"},
        {"{'xesam:title': <'Song'>, 'xesam:artist': <['A', '', 'B']>, 'extra': <{'deep': <[<1>]>}>}",
         "1. A, B - Song - Winamp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metadata);
        ASSERT_TRUE(player.set_metadata(c.metadata));
        EXPECT_EQ(window_title(), c.window_title);
    }

    ASSERT_TRUE(player.set_metadata("{'xesam:title': <'" + huge + "'>, 'xesam:artist': <['" +
                                    huge + "']>}"));
    const std::string text = window_title();
    // Shortening must cut into the song and leave the ending whole, as the cleaned title depends
    // on it.
    EXPECT_LE(text.size(), 254u);
    EXPECT_EQ(text.substr(text.size() - 9), " - Winamp");
    // Of the 12 characters left out, 3 are "1. " in front and 9 are " - Winamp" at the end; a text
    // of 254 leaves a title of 242.
    EXPECT_EQ(title(), text.substr(3, text.size() - 12));
}

// --- Buses that are missing, appear, go away, come back or stop answering ---

TEST(MprisBus, NoSessionBusGivesNoTitle)
{
    // An empty runtime directory keeps the fallback from finding the real session bus of the
    // machine that runs the tests.
    ScratchDir empty_runtime;
    EnvSetting runtime("XDG_RUNTIME_DIR", empty_runtime.path().c_str());
    // Unset, empty, malformed, a socket that does not exist, and a TCP address. The cast gives the
    // list one element type, which a plain nullptr beside string literals would not.
    for (const char* address : {static_cast<const char*>(nullptr), "", "garbage",
                                "unix:path=/nonexistent/tavrin/bus", "tcp:host=localhost,port=1"}) {
        SCOPED_TRACE(address ? address : "unset");
        EnvSetting setting("DBUS_SESSION_BUS_ADDRESS", address);
        EXPECT_EQ(title(), "(null)");
        EXPECT_TRUE(mpris_players().empty());
    }
    // These tests do without the fixture, so each one drops the connection itself.
    mpris_disconnect();
}

TEST(MprisBus, FindsABusThatAppearsLaterAndTheOneInTheRuntimeDirectory)
{
    EnvSetting runtime("XDG_RUNTIME_DIR", nullptr);
    EnvSetting unset("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // A look that finds no bus must not settle the matter, since the checks below expect later
    // looks to try again.
    EXPECT_EQ(title(), "(null)");

    SessionBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    TestPlayer player("late");
    ASSERT_TRUE(player.ok() && player.play("Late", "Arrival"));
    EXPECT_EQ(title(), "Late - Arrival");

    // Without the variable, the socket "bus" in $XDG_RUNTIME_DIR is the session bus.
    EnvSetting no_address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    runtime.set(bus.dir().c_str());
    EXPECT_EQ(title(), "Late - Arrival");
    mpris_disconnect();
}

TEST(MprisBus, ABusThatRestartsIsFoundAgain)
{
    SessionBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    {
        TestPlayer player("before");
        ASSERT_TRUE(player.ok() && player.play("Before", "Restart"));
        EXPECT_EQ(title(), "Before - Restart");
        bus.stop();
        EXPECT_EQ(title(), "(null)");
    }
    // Nothing calls mpris_disconnect() in between: title() has to notice by itself that its old
    // connection is dead and make a new one.
    ASSERT_TRUE(bus.start()) << bus.error();
    TestPlayer player("after");
    ASSERT_TRUE(player.ok() && player.play("After", "Restart"));
    EXPECT_EQ(title(), "After - Restart");
    mpris_disconnect();
}

TEST(MprisBus, ABusThatStopsAnsweringCostsABoundedWait)
{
    SessionBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    TestPlayer player("frozen");
    ASSERT_TRUE(player.ok() && player.play("Frozen", "Bus"));
    // This look sets up the connection that the first timing below is about.
    EXPECT_EQ(title(), "Frozen - Bus");

    bus.freeze();
    std::string t;
    EXPECT_LT(elapsed_ms([&] { t = title(); }), kBounded) << "with the connection held";
    EXPECT_EQ(t, "(null)");
    // Dropping the connection sends the next look through connecting, a separate wait that has to
    // be bounded as well.
    mpris_disconnect();
    EXPECT_LT(elapsed_ms([&] { t = title(); }), kBounded) << "connecting anew";
    EXPECT_EQ(t, "(null)");
    bus.thaw();

    // The player was never restarted, so its song must be found again as soon as the bus answers.
    EXPECT_EQ(title(), "Frozen - Bus");
    mpris_disconnect();
}

}  // namespace
