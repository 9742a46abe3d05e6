// follow-title: the now-playing title of media players on a private session bus, sent to
// the emulated transmitter at each change, through players that come, pause and quit, a
// transmitter that goes and comes back, a bus that is missing or ends, and the signals
// that stop it; on a private system bus, the phones that a stand-in BlueZ shows and the
// players that the bus's policy refuses; and a player that floods it with new titles.
// The command polls in-process with a clock that moves one second per poll; what the
// radio showed is read from the emulated transmitters after each poll.
#include <gmock/gmock.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "child_process.h"
#include "ctl_fixture.h"
#include "session_bus.h"
#include "test_bluez.h"
#include "test_player.h"
#include "title.h"
#include "write_file.h"

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

// As the radio assembles the word-wrapped frames.
const char kHoppipollaWrapped[] = "Sigur   R\xF3s -   Hopp\xEDpolla      ";
const char kAirWrapped[] = "Air - Lafemme   d'argent";
const char kPhone[] = "/org/bluez/hci0/dev_00_11_22_33_44_55/player0";

class FollowTitleTest : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        mpris_disconnect();  // a connection to an earlier test's bus must not linger
        env.time_of_day = [this] {
            const uint64_t s = clock.now_ms() / 1000;
            return format_time(s);
        };
        env.stop_requested = [this] { return stopped_; };
        // The settle time has a test of its own; here a title goes at the poll that sees it.
        env.title_settle_ms = 0;
        env.sleep = [this](unsigned ms) {
            clock.advance(ms);
            slept_ms_ += ms;
            note_radio();
            for (auto it = timed_.begin(); it != timed_.end();)
                if (slept_ms_ >= it->first) {
                    const std::function<void()> action = it->second;
                    it = timed_.erase(it);
                    action();
                } else
                    ++it;
            // A step at each whole second, however many shorter waits came between.
            while (!stopped_ && slept_ms_ >= (next_step_ + 1) * 1000) {
                if (next_step_ < steps_.size())
                    steps_[next_step_++]();
                else
                    stopped_ = true;
            }
        };
    }

    void TearDown() override
    {
        mpris_disconnect();
        CtlTest::TearDown();
    }

    static std::string format_time(uint64_t s)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(s / 3600),
                      static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
        return text;
    }

    // Runs follow-title; steps[i] comes i + 1 seconds after the start, after the poll of
    // second i, and the command is stopped after the poll that follows the last step.
    CtlResult follow(std::vector<std::string> args, std::vector<std::function<void()>> steps)
    {
        steps_ = std::move(steps);
        next_step_ = 0;
        slept_ms_ = 0;
        stopped_ = false;
        args.insert(args.begin(), "follow-title");
        return Run(args);
    }

    // `action` runs once the command has waited `ms` since its start.
    void at(size_t ms, std::function<void()> action) { timed_.emplace_back(ms, std::move(action)); }

    // The texts this transmitter completes from now on are kept, in order.
    void watch(tavrin_emu::TransmitterModel& model)
    {
        radios_.push_back({&model, model.rds_texts_completed(), {}});
    }
    const std::vector<std::string>& shown(const tavrin_emu::TransmitterModel& model) const
    {
        for (const Radio& r : radios_)
            if (r.model == &model)
                return r.texts;
        static const std::vector<std::string> none;
        return none;
    }

    static tavrin_emu::TransmitterConfig busy_briefly()
    {
        tavrin_emu::TransmitterConfig config = Idle();
        config.busy_after_plug_ms = 500;
        return config;
    }

    // Waits until the title module hears `expected` (at most two seconds): a signal of
    // a step is then in before the next poll, which sees the same.
    static void heard(const std::string& expected)
    {
        const long long end = test_clock_ms() + 2000;
        // One look: a second call may already find no title.
        const auto current = [] {
            const char* title = title_get();
            return std::string(title ? title : "");
        };
        while (current() != expected && test_clock_ms() < end)
            usleep(5000);
        EXPECT_EQ(current(), expected);
    }

    // No bus of the machine's own may be found: only the tests' private ones.
    EnvSetting no_runtime_dir_{"XDG_RUNTIME_DIR", nullptr};
    EnvSetting no_bus_address_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScratchDir nowhere_;
    EnvSetting no_system_bus_{"DBUS_SYSTEM_BUS_ADDRESS",
                              ("unix:path=" + nowhere_.file("no_bus")).c_str()};

private:
    struct Radio {
        tavrin_emu::TransmitterModel* model;
        int seen;
        std::vector<std::string> texts;
    };

    // At most one text is sent per poll; one seen completed twice would be a fault.
    void note_radio()
    {
        for (Radio& r : radios_) {
            const int completed = r.model->rds_texts_completed();
            if (completed - r.seen > 1)
                r.texts.push_back("(" + std::to_string(completed - r.seen) + " texts in one poll)");
            else if (completed > r.seen)
                r.texts.push_back(r.model->rds_text());
            r.seen = completed;
        }
    }

    std::vector<std::function<void()>> steps_;
    size_t next_step_ = 0;
    size_t slept_ms_ = 0;
    std::vector<std::pair<size_t, std::function<void()>>> timed_;
    bool stopped_ = false;
    std::vector<Radio> radios_;
};

// The same evening where the bus tells of devices plugged in and pulled out, and where it
// does not and every poll searches.
class FollowTitleNoticeTest : public FollowTitleTest, public testing::WithParamInterface<bool> {
};

INSTANTIATE_TEST_SUITE_P(Notice, FollowTitleNoticeTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithNotice" : "WithoutNotice";
                         });

TEST_P(FollowTitleNoticeTest, FollowsThePlayersThroughAnEveningOfUnplugging)
{
    bus.give_change_notice(GetParam());
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    std::optional<TestPlayer> vlc, rhythmbox;
    tavrin_emu::TransmitterModel& first = Plug(busy_briefly());
    watch(first);
    tavrin_emu::TransmitterModel* second = nullptr;
    tavrin_emu::TransmitterModel* third = nullptr;
    int second_number = -1;

    const CtlResult r = follow({}, {
        /* 0 */ [&] { vlc.emplace("vlc"); vlc->play("Sigur R\xC3\xB3s", "Hopp\xC3\xADpolla", 3); },
        /* 1 */ [&] { vlc->pause(); },
        /* 2 */ [&] { rhythmbox.emplace("rhythmbox"); rhythmbox->play("Air", "La femme d'argent"); },
        /* 3 */ [&] { rhythmbox->quit(); },
        /* 4 */ [&] { bus.unplug(0); },
        /* 5 */ [&] { vlc->play("Sigur R\xC3\xB3s", "Svefn-g-englar", 4); },
        /* 6 */ [&] {
            second_number = bus.plug_transmitter(busy_briefly());
            second = bus.transmitter(second_number);
            watch(*second);
        },
        /* 7 */ [] {},
        // Pulled out for a moment: nothing holds it between texts, so the pull is seen
        // when it lasts past a look.
        /* 8 */ [&] { bus.unplug(second_number); },
        /* 9 */ [&] {
            third = bus.transmitter(bus.plug_transmitter(Idle()));
            watch(*third);
        },
        /* 10 */ [&] { vlc->quit(); },
    });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "00:00:01 RDS text sent: Sigur R\xC3\xB3s - Hopp\xC3\xADpolla\n"
              "00:00:03 RDS text sent: Air - La femme d'argent\n"
              "00:00:04 RDS text sent: Sigur R\xC3\xB3s - Hopp\xC3\xADpolla\n"
              "00:00:08 RDS text sent: Sigur R\xC3\xB3s - Svefn-g-englar\n"
              "00:00:10 RDS text sent: Sigur R\xC3\xB3s - Svefn-g-englar\n"
              "00:00:11 RDS text cleared: no title\n");
    EXPECT_EQ(r.err,
              "00:00:00 tavrinctl: transmitter 0 (emu:hidraw0) ready\n"
              "00:00:00 tavrinctl: no media player on the session bus; waiting for one\n"
              "00:00:05 tavrinctl: transmitter 0 (emu:hidraw0) is gone; waiting for it to come back\n"
              "00:00:07 tavrinctl: transmitter 0 (emu:hidraw0) ready\n"
              "00:00:07 tavrinctl: the transmitter is busy (busy byte 01); waiting for it\n"
              "00:00:09 tavrinctl: transmitter 0 (emu:hidraw0) is gone; waiting for it to come back\n"
              "00:00:10 tavrinctl: transmitter 0 (emu:hidraw0) ready\n"
              "00:00:11 tavrinctl: no media player on the session bus; waiting for one\n"
              "00:00:12 tavrinctl: stopped; the RDS text stays as it is\n");
    // Pausing changes nothing; the player that plays wins; the paused one comes back.
    EXPECT_THAT(shown(first), ElementsAre(kHoppipollaWrapped, kAirWrapped, kHoppipollaWrapped));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    // A new transmitter gets the song once it is ready, and so does the one put in after
    // it was pulled out; no title left clears the text.
    const char svefn[] = "Sigur   R\xF3s -   Svefn-g-englar  ";
    EXPECT_THAT(shown(*second), ElementsAre(svefn));
    EXPECT_THAT(shown(*third), ElementsAre(svefn, ""));
    EXPECT_EQ(third->rds_text(), "") << "nothing is sent when it stops";
}

// A player paused long ago on a song of its own does not take the radio from the one
// that was playing when that one is paused; the one that plays again takes it.
TEST_F(FollowTitleTest, PausingThePlayingPlayerKeepsItsSongOnTheRadio)
{
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer earlier("audacious"), playing("vlc");
    ASSERT_TRUE(earlier.play("Air", "Sexy Boy") && earlier.pause());
    ASSERT_TRUE(playing.play("Moby", "Porcelain"));
    tavrin_emu::TransmitterModel& tx = Plug();
    watch(tx);

    const CtlResult r = follow({}, {
                                       /* 0 */ [&] { playing.pause(); },
                                       /* 1 */ [] {},
                                       /* 2 */ [&] { earlier.play("Air", "Sexy Boy"); },
                                       /* 3 */ [&] { earlier.pause(); },
                                       /* 4 */ [] {},
                                   });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(shown(tx), ElementsAre("Moby -  Porcelain       ", "Air -   Sexy Boy"));
    EXPECT_EQ(r.out,
              "00:00:00 RDS text sent: Moby - Porcelain\n"
              "00:00:03 RDS text sent: Air - Sexy Boy\n");
}

// serve's page learns the title from a note in the runtime directory: the text as it was
// sent, replaced at each title, empty when cleared, gone when follow-title ends.
TEST_F(FollowTitleTest, KeepsTheTextItSentForTheWebPageUntilItEnds)
{
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    ScratchDir runtime;
    EnvSetting unit_directory("RUNTIME_DIRECTORY", runtime.path().c_str());
    const std::string note = runtime.file("title");
    Plug();
    std::optional<TestPlayer> vlc;
    std::vector<std::string> notes;
    const auto look = [&] { notes.push_back(std::ifstream(note) ? slurp(note) : "(none)"); };
    // Beyond Latin-1 and beyond the 96 characters of the radio.
    const std::string long_title = "Dvo\xC5\x99\xC3\xA1k " + std::string(100, 'x');

    const CtlResult r = follow({}, {
        /* 0 */ [&] {
            look();
            vlc.emplace("vlc");
            vlc->play("Sigur R\xC3\xB3s", "Hopp\xC3\xADpolla");
        },
        /* 1 */ [&] { look(); vlc->play("", long_title); },
        /* 2 */ [&] { look(); vlc->quit(); },
        /* 3 */ [&] { look(); },
    });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(notes, ElementsAre("(none)", "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla",
                                   "Dvor\xC3\xA1k " + std::string(89, 'x'), ""));
    EXPECT_FALSE(std::ifstream(note)) << "the note outlived follow-title";
    EXPECT_FALSE(std::ifstream(note + ".new"));
}

// A note that cannot be kept is said once; the titles go to the radio all the same.
TEST_F(FollowTitleTest, ANoteThatCannotBeKeptIsSaidOnceAndTheTitlesStillGo)
{
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    ScratchDir runtime;
    write_file(runtime.file("plain"), "a file, not a directory\n");
    const std::string unit_directory = runtime.file("plain") + "/sub";
    EnvSetting unit("RUNTIME_DIRECTORY", unit_directory.c_str());
    TestPlayer vlc("vlc");
    ASSERT_TRUE(vlc.play("Moby", "Porcelain"));
    tavrin_emu::TransmitterModel& tx = Plug();
    watch(tx);

    const CtlResult r = follow({}, {
        /* 0 */ [&] { vlc.play("Air", "Sexy Boy"); },
        /* 1 */ [] {},
    });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(shown(tx), ElementsAre("Moby -  Porcelain       ", "Air -   Sexy Boy"));
    EXPECT_THAT(r.err, HasSubstr("00:00:00 tavrinctl: cannot keep the title for the web page in " +
                                 unit_directory + "/title: "));
    EXPECT_EQ(r.err.find("cannot keep"), r.err.rfind("cannot keep")) << r.err;
}

TEST_F(FollowTitleTest, PlayerOptionFollowsOnePlayerAndRawSendsTheTextUnchanged)
{
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer rhythmbox("rhythmbox");
    std::optional<TestPlayer> vlc(std::in_place, "vlc");
    std::optional<TestPlayer> instance;
    ASSERT_TRUE(rhythmbox.play("Portishead", "Roads") && vlc->play("Massive Attack", "Teardrop"));
    tavrin_emu::TransmitterModel& tx = Plug();
    watch(tx);
    const std::string long_title(120, 'x');

    const CtlResult r = follow({"--player", "vlc", "--raw"}, {
        /* 0 */ [&] { rhythmbox.play("Air", "Sexy Boy"); },
        /* 1 */ [&] { vlc.reset(); },
        // Another instance of the player, by the end of its bus name.
        /* 2 */ [&] {
            instance.emplace("vlc.instance42");
            instance->play("\xD0\xA1\xD0\xBF\xD0\xBB\xD0\xB8\xD0\xBD", "Caf\xC3\xA9");
        },
        /* 3 */ [&] { instance->play("", long_title); },
    });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(shown(tx), ElementsAre("Massive Attack - Teardrop", "", "????? - Caf\xE9",
                                       std::string(96, 'x')));
    EXPECT_EQ(r.out,
              "00:00:00 RDS text sent: Massive Attack - Teardrop\n"
              "00:00:02 RDS text cleared: no title\n"
              "00:00:03 RDS text sent: ????? - Caf\xC3\xA9\n"
              "00:00:04 RDS text sent: " + std::string(96, 'x') + "\n");
    EXPECT_THAT(r.err, HasSubstr("00:00:02 tavrinctl: no media player 'vlc' on the session bus; "
                                 "waiting for it\n"));
}

// A title longer than the radio can show: the line says what reached it, after word wrap
// or --raw's first 96 characters, and the rest is named, as rds names it.
TEST_F(FollowTitleTest, SaysWhatOfALongTitleReachedTheRadioAndWhatNot)
{
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    ASSERT_TRUE(player.play("Sufjan Stevens",
                            "Come On! Feel the Illinoise! (Part I: The World's Columbian "
                            "Exposition - Part II: Carl Sandburg Visits Me in a Dream)"));
    tavrin_emu::TransmitterModel& tx = Plug();
    const struct {
        std::vector<std::string> args;
        const char* radio;
        const char* sent;
        const char* unsent;
    } cases[] = {
        // Twelve frames end in the middle of "Exposition".
        {{},
         "Sufjan  Stevens - Come  On! Feelthe     Illinoise! (PartI: The  World's Columbian       "
         "Expositi",
         "Sufjan Stevens - Come On! Feel the Illinoise! (Part I: The World's Columbian Expositi",
         "on - Part II: Carl Sandburg Visits Me in a Dream)"},
        {{"--raw"},
         "Sufjan Stevens - Come On! Feel the Illinoise! (Part I: The World's Columbian Exposition "
         "- Part I",
         "Sufjan Stevens - Come On! Feel the Illinoise! (Part I: The World's Columbian Exposition "
         "- Part I",
         "I: Carl Sandburg Visits Me in a Dream)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "word wrap" : "raw");
        const std::string at = format_time(clock.now_ms() / 1000);
        const CtlResult r = follow(c.args, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(tx.rds_text(), c.radio);
        EXPECT_EQ(r.out, at + " RDS text sent: " + c.sent + "\n");
        EXPECT_THAT(r.err, HasSubstr(at +
                                     " tavrinctl: the transmitter shows at most 12 frames "
                                     "of 8 characters; not sent: " +
                                     c.unsent + "\n"));
    }
}

// The player's name that the window text ends with is cut, not the same word in the
// artist's name.
TEST_F(FollowTitleTest, AnArtistNamedLikeThePlayerKeepsTheName)
{
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    ASSERT_TRUE(player.play("DJ Winamp", "Hits", 1));
    tavrin_emu::TransmitterModel& tx = Plug();
    watch(tx);

    const CtlResult r = follow({"--raw"}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(shown(tx), ElementsAre("DJ Winamp - Hits"));
    EXPECT_EQ(r.out, "00:00:00 RDS text sent: DJ Winamp - Hits\n");
}

// Waiting for a transmitter: with notice of devices plugged in, the polls before one
// comes search nothing; without, each searches. Either way it is found at the next poll.
TEST_P(FollowTitleNoticeTest, SearchesForTheTransmitterOnlyAfterANotice)
{
    bus.give_change_notice(GetParam());
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    ASSERT_TRUE(player.play("Moby", "Porcelain"));
    int searched = 0;
    tavrin_emu::TransmitterModel* tx = nullptr;

    const CtlResult r = follow({}, {
        /* 0 */ [&] { searched = bus.searches(); },
        /* 1 */ [] {},
        /* 2 */ [&] {
            EXPECT_EQ(bus.searches() - searched, GetParam() ? 0 : 2);
            tx = bus.transmitter(bus.plug_transmitter(Idle()));
            watch(*tx);
        },
    });

    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_NE(tx, nullptr);
    EXPECT_THAT(shown(*tx), ElementsAre("Moby -  Porcelain       "));
    EXPECT_EQ(r.out, "00:00:03 RDS text sent: Moby - Porcelain\n");
}

TEST_F(FollowTitleTest, SaysHowToNameTheBusUntilOneIsThereAndAgainWhenItEnds)
{
    std::optional<SessionBus> session;
    std::optional<TestPlayer> player;
    Plug();

    const CtlResult r = follow({}, {
        /* 0 */ [] {},
        /* 1 */ [&] {
            session.emplace();
            ASSERT_TRUE(session->ok()) << session->error();
            player.emplace("mpd");
            player->play("Moby", "Porcelain");
        },
        /* 2 */ [&] { session->stop(); },
    });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "00:00:02 RDS text sent: Moby - Porcelain\n"
              "00:00:03 RDS text cleared: no title\n");
    const std::string no_bus =
        " tavrinctl: no session bus to ask for the title; run tavrinctl in the user's session, "
        "or name the bus in DBUS_SESSION_BUS_ADDRESS (for example unix:path=/run/user/" +
        std::to_string(getuid()) + "/bus); waiting for it\n";
    EXPECT_EQ(r.err,
              "00:00:00 tavrinctl: transmitter 0 (emu:hidraw0) ready\n"
              "00:00:00" + no_bus +
              "00:00:03" + no_bus +
              "00:00:04 tavrinctl: stopped; the RDS text stays as it is\n");
}

TEST_F(FollowTitleTest, WaitsForATransmitterHeldElsewhereAndSendsARefusedTextAgain)
{
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    ASSERT_TRUE(player.play("Moby", "Porcelain"));
    tavrin_emu::TransmitterModel& tx = Plug();
    watch(tx);
    bus.hold_by_other(0, true);

    const CtlResult r = follow({"-v"}, {
        /* 0 */ [] {},
        /* 1 */ [&] {
            bus.hold_by_other(0, false);
            tx.fail_set(4, 3);  // every try of the first report of the text
        },
        /* 2 */ [] {},
    });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(shown(tx), ElementsAre("Moby -  Porcelain       "));
    EXPECT_EQ(r.out, "00:00:03 RDS text sent: Moby - Porcelain\n") << r.err;
    // A holder that cannot be seen may be a command: said once the hold has lasted.
    EXPECT_THAT(r.err, HasSubstr("00:00:01 tavrinctl: titles wait while another program holds "
                                 "the transmitter\n"
                                 "00:00:02 tavrinctl: transmitter 0 (emu:hidraw0) ready\n"));
    EXPECT_THAT(r.err, HasSubstr("00:00:02 tavrinctl: cannot send the RDS text: "));
    // -v: the transport's own lines about the refused reports.
    EXPECT_THAT(r.err, HasSubstr("HidD_SetFeature(id=4"));
    EXPECT_EQ(r.err.find("titles wait"), r.err.rfind("titles wait")) << "said once";
}

// The window takes the transmitter while follow-title runs, and a command holds it for
// a moment: between texts follow-title holds nothing, the window's hold is said at once
// and the newest title goes when it lets go; a command's hold is waited out within the
// second and not said.
TEST_F(FollowTitleTest, SharesTheTransmitterWithTheWindowAndWithCommands)
{
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    ASSERT_TRUE(player.play("Moby", "Porcelain"));
    tavrin_emu::TransmitterModel& tx = Plug();
    watch(tx);
    HIDHolder window;
    window.pid = 4242;
    window.program = "tavrin";
    HIDHolder tune;
    tune.pid = 4343;
    tune.program = "tavrinctl tune";

    const CtlResult r = follow({}, {
        /* 0 */ [&] {
            EXPECT_FALSE(bus.is_open(0)) << "held between texts";
            bus.hold_by_other(0, true, window);
        },
        /* 1 */ [&] { player.play("Moby", "Honey"); },
        /* 2 */ [&] { player.play("Moby", "Natural Blues"); },
        /* 3 */ [&] { bus.hold_by_other(0, false); },
        /* 4 */ [&] {
            player.play("Moby", "Flower");
            bus.hold_by_other(0, true, tune);
            at(5400, [&] { bus.hold_by_other(0, false); });
        },
        /* 5 */ [&] { EXPECT_FALSE(bus.is_open(0)); },
    });

    EXPECT_EQ(r.status, 0) << r.err;
    // Honey never went: the window held the transmitter for all of its time.
    EXPECT_THAT(shown(tx), ElementsAre("Moby -  Porcelain       ", "Moby -  Natural Blues   ",
                                       "Moby -  Flower  "));
    // Flower in the second of the command's hold, not at the next poll.
    EXPECT_EQ(r.out,
              "00:00:00 RDS text sent: Moby - Porcelain\n"
              "00:00:04 RDS text sent: Moby - Natural Blues\n"
              "00:00:05 RDS text sent: Moby - Flower\n");
    // Said when a title first had to wait.
    EXPECT_EQ(r.err,
              "00:00:00 tavrinctl: transmitter 0 (emu:hidraw0) ready\n"
              "00:00:02 tavrinctl: titles wait while tavrin (process 4242) holds the "
              "transmitter\n"
              "00:00:07 tavrinctl: stopped; the RDS text stays as it is\n");
}

TEST_F(FollowTitleTest, FirmwareWithoutRdsEndsIt)
{
    tavrin_emu::TransmitterConfig config = Idle();
    config.versions[1] = 6;
    Plug(config);
    const CtlResult r = follow({}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, EndsWith("tavrinctl: this transmitter's firmware 0.6 has no RDS; it needs "
                                "0.7 or later\n"));
}

TEST_F(FollowTitleTest, UsageErrorsSendNothing)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"follow-title", "now"}, "too many arguments for follow-title: 'now'"},
        {{"follow-title", "--player", ""}, "player must be the end of a media player's bus name"},
        {{"follow-title", "--player", "vlc player"}, "not 'vlc player'"},
        {{"follow-title", "--player=../vlc"}, "not '../vlc'"},
        {{"follow-title", "--player"}, "option '--player' needs a value (NAME)"},
        {{"follow-title", "--bus", "car"}, "bus must be session or system, not 'car'"},
        {{"follow-title", "--bus"}, "option '--bus' needs a value (BUS)"},
        {{"rds", "--bus", "system", "hello"}, "option '--bus' does not apply to rds"},
        {{"follow-title", "--scroll", "8"}, "option '--scroll' does not apply to follow-title"},
        {{"rds", "--player", "vlc", "hello"}, "option '--player' does not apply to rds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CtlResult r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_THAT(r.err, EndsWith("Try 'tavrinctl " + c.args[0] + " --help' for more information.\n"));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(SetIds(tx), std::vector<int>{});
}

// With --bus system: a phone that connects over Bluetooth, plays, changes its song and
// pauses, a player of the system bus that plays meanwhile, the phone going and coming
// back, and BlueZ ending. The session bus's players are not looked at.
TEST_F(FollowTitleTest, OnTheSystemBusFollowsAPhoneAndThePlayersThere)
{
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer desktop("vlc");
    ASSERT_TRUE(desktop.play("Air", "Sexy Boy"));
    std::optional<SystemBus> system;
    std::optional<TestBluez> bluez;
    std::optional<TestPhone> phone;
    std::optional<TestPlayer> mpd;
    tavrin_emu::TransmitterModel& tx = Plug();
    watch(tx);

    const CtlResult r = follow({"--bus", "system", "--raw"}, {
        /* 0 */ [&] {
            system.emplace();
            ASSERT_TRUE(system->ok()) << system->error();
            bluez.emplace();
        },
        /* 1 */ [&] { phone.emplace(*bluez, kPhone); },
        /* 2 */ [&] {
            phone->play("Daft Punk", "One More Time", 1);
            heard("Daft Punk - One More Time");
        },
        /* 3 */ [&] {
            phone->set_track("{'Title': <'Digital Love'>, 'Artist': <'Daft Punk'>, "
                             "'TrackNumber': <uint32 3>}");
            heard("Daft Punk - Digital Love");
        },
        /* 4 */ [&] {
            phone->pause();
            mpd.emplace("mpd", TestBusType::System);
            mpd->play("Moby", "Porcelain");
        },
        /* 5 */ [&] { mpd->quit(); },
        /* 6 */ [&] {
            phone->disconnect();
            heard("");
        },
        /* 7 */ [&] {
            phone.emplace(*bluez, kPhone);
            phone->play("", "Veridis Quo");
            heard("Veridis Quo");
        },
        /* 8 */ [&] {
            bluez->quit();
            heard("");
        },
    });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(shown(tx), ElementsAre("Daft Punk - One More Time", "Daft Punk - Digital Love",
                                       "Moby - Porcelain", "Daft Punk - Digital Love", "",
                                       "Veridis Quo", ""));
    EXPECT_EQ(r.out,
              "00:00:03 RDS text sent: Daft Punk - One More Time\n"
              "00:00:04 RDS text sent: Daft Punk - Digital Love\n"
              "00:00:05 RDS text sent: Moby - Porcelain\n"
              "00:00:06 RDS text sent: Daft Punk - Digital Love\n"
              "00:00:07 RDS text cleared: no title\n"
              "00:00:08 RDS text sent: Veridis Quo\n"
              "00:00:09 RDS text cleared: no title\n");
    EXPECT_EQ(r.err,
              "00:00:00 tavrinctl: transmitter 0 (emu:hidraw0) ready\n"
              "00:00:00 tavrinctl: no system bus to ask for the title (is dbus running? "
              "DBUS_SYSTEM_BUS_ADDRESS names another); waiting for it\n"
              "00:00:01 tavrinctl: no media player on the system bus; waiting for one\n"
              "00:00:07 tavrinctl: no media player on the system bus; waiting for one\n"
              "00:00:09 tavrinctl: no media player on the system bus; waiting for one\n"
              "00:00:10 tavrinctl: stopped; the RDS text stays as it is\n");
}

// A player whose bus policy does not let this user call it is named once, with the way
// to allow it, however many polls ask it again; a player that may be read is followed
// meanwhile.
TEST_F(FollowTitleTest, SaysOnceThatTheSystemBusRefusesAPlayerAndKeepsFollowing)
{
    SystemBus system({"org.mpris.MediaPlayer2.vlc"});
    ASSERT_TRUE(system.ok()) << system.error();
    TestPlayer mpd("mpd", TestBusType::System);
    ASSERT_TRUE(mpd.play("Moby", "Porcelain"));
    std::optional<TestPlayer> vlc;
    tavrin_emu::TransmitterModel& tx = Plug();
    watch(tx);

    const CtlResult r = follow({"--bus", "system"}, {
        /* 0 */ [] {},
        /* 1 */ [] {},
        /* 2 */ [&] {
            vlc.emplace("vlc", TestBusType::System);
            vlc->play("Air", "Sexy Boy");
        },
        /* 3 */ [] {},
    });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(shown(tx), ElementsAre("Air -   Sexy Boy"));
    EXPECT_EQ(r.out, "00:00:03 RDS text sent: Air - Sexy Boy\n");
    EXPECT_EQ(r.err,
              "00:00:00 tavrinctl: transmitter 0 (emu:hidraw0) ready\n"
              "00:00:00 tavrinctl: the system bus does not let this user read the player "
              "org.mpris.MediaPlayer2.mpd (AccessDenied); a D-Bus policy file in "
              "/etc/dbus-1/system.d can allow it, see \"Players on the system bus\" in the "
              "README; asking it again each second\n"
              "00:00:00 tavrinctl: no media player on the system bus that this user may read; "
              "waiting for one\n"
              "00:00:05 tavrinctl: stopped; the RDS text stays as it is\n");
    EXPECT_EQ(mpd.times_asked(), 0) << "the bus kept every call from it";
}

// The program itself, on its emulated transmitter, ended by a signal as Ctrl-C or a
// service manager ends it.
TEST(FollowTitleProgram, EndsWithStatusZeroOnSigintAndSigterm)
{
    EnvSetting no_runtime_dir("XDG_RUNTIME_DIR", nullptr);
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        ASSERT_TRUE(player.play("Moby", "Porcelain"));
        ScratchDir dir;
        const ChildHandle child =
            spawn_child({TAVRINCTL_BINARY, "--emulate", "follow-title"}, dir.path());
        ASSERT_GT(child.pid, 0);
        // Bounded waits for what it prints.
        const auto wait_for_out = [&](const std::string& text) {
            return wait_for_text(child.out_path, text, 10);
        };
        EXPECT_TRUE(wait_for_out("RDS text sent: Moby - Porcelain\n")) << slurp(child.err_path);
        ASSERT_TRUE(player.play("Moby", "Natural Blues"));
        EXPECT_TRUE(wait_for_out("RDS text sent: Moby - Natural Blues\n"));
        kill(child.pid, signal_number);
        EXPECT_EQ(wait_exit(child.pid, 10), 0) << "-1: it did not end";
        const std::string err = slurp(child.err_path);
        EXPECT_THAT(err, EndsWith(" tavrinctl: stopped; the RDS text stays as it is\n"));
        EXPECT_THAT(slurp(child.out_path), Not(HasSubstr("cleared")));
    }
}

// The program on its emulated transmitter, waiting for news as it does outside tests: a
// player that tells of its new song gets it on the radio through that signal alone (it
// is not asked again), and one that never tells is still read.
TEST(FollowTitleProgram, SendsANewSongFromItsSignalAndReadsAPlayerThatNeverTells)
{
    EnvSetting no_runtime_dir("XDG_RUNTIME_DIR", nullptr);
    for (const bool tells : {true, false}) {
        SCOPED_TRACE(tells ? "a player that tells" : "a player that never tells");
        SessionBus session;
        ASSERT_TRUE(session.ok()) << session.error();
        TestPlayer player("vlc");
        ASSERT_TRUE(player.ok() && player.signal_changes(tells));
        ASSERT_TRUE(player.play("Moby", "Porcelain"));
        ScratchDir dir;
        const ChildHandle child =
            spawn_child({TAVRINCTL_BINARY, "--emulate", "follow-title"}, dir.path());
        ASSERT_GT(child.pid, 0);
        const auto wait_for_out = [&](const std::string& text) {
            return wait_for_text(child.out_path, text, 10);
        };
        EXPECT_TRUE(wait_for_out("RDS text sent: Moby - Porcelain\n")) << slurp(child.err_path);
        // Once it has told of a change, a player that tells is taken at its word.
        ASSERT_TRUE(player.play("Moby", "Honey"));
        EXPECT_TRUE(wait_for_out("RDS text sent: Moby - Honey\n")) << slurp(child.err_path);
        const int asked = player.times_asked();
        ASSERT_TRUE(player.play("Moby", "Natural Blues"));
        EXPECT_TRUE(wait_for_out("RDS text sent: Moby - Natural Blues\n"))
            << slurp(child.err_path);
        if (tells)
            EXPECT_EQ(player.times_asked(), asked) << "the signal brought the song";
        else
            EXPECT_GT(player.times_asked(), asked);
        kill(child.pid, SIGTERM);
        EXPECT_EQ(wait_exit(child.pid, 10), 0) << "-1: it did not end";
    }
}

// A player that names the file it has just opened and its tags 20 ms later, as mpv
// does: only the tags reach the radio, for the first song and for the next.
TEST(FollowTitleProgram, AFileNameThatTheTagsReplaceAtOnceNeverGoesOut)
{
    EnvSetting no_runtime_dir("XDG_RUNTIME_DIR", nullptr);
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("mpv");
    ASSERT_TRUE(player.ok() && player.signal_changes());
    ScratchDir dir;
    const ChildHandle child =
        spawn_child({TAVRINCTL_BINARY, "--emulate", "follow-title"}, dir.path());
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(wait_for_text(child.err_path, "ready\n", 10)) << slurp(child.err_path);
    ASSERT_TRUE(player.play_file("song1.ogg", "\xC3\x9Cn\xC3\xAF" "code Band",
                                 "Caf\xC3\xA9 del Mar"));
    EXPECT_TRUE(wait_for_text(child.out_path,
                              "RDS text sent: \xC3\x9Cn\xC3\xAF" "code Band - Caf\xC3\xA9 del Mar\n",
                              10))
        << slurp(child.err_path);
    // A second later, so that the one-text-a-second rule holds nothing back.
    usleep(1100 * 1000);
    ASSERT_TRUE(player.play_file("song2.ogg", "Zo\xC3\xAB",
                                 "Second \xE2\x80\x9CSong\xE2\x80\x9D \xE2\x80\x94 Live"));
    EXPECT_TRUE(wait_for_text(child.out_path, "RDS text sent: Zo\xC3\xAB - Second \"Song\"", 10))
        << slurp(child.out_path);
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid, 10), 0) << "-1: it did not end";
    EXPECT_THAT(slurp(child.out_path), Not(HasSubstr(".ogg")));
}

// The program following a phone on the system bus, waiting for news as it does outside
// tests: BlueZ's signals alone bring the phone's songs.
TEST(FollowTitleProgram, PutsAPhonesSongsOnTheRadioFromTheSystemBus)
{
    EnvSetting no_session_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EnvSetting no_runtime_dir("XDG_RUNTIME_DIR", nullptr);
    SystemBus system;
    ASSERT_TRUE(system.ok()) << system.error();
    TestBluez bluez;
    ASSERT_TRUE(bluez.ok());
    ScratchDir dir;
    const ChildHandle child =
        spawn_child({TAVRINCTL_BINARY, "--emulate", "follow-title", "--bus", "system"}, dir.path());
    ASSERT_GT(child.pid, 0);
    const auto wait_for_out = [&](const std::string& text) {
        return wait_for_text(child.out_path, text, 10);
    };
    EXPECT_TRUE(wait_for_text(child.err_path, "no media player on the system bus; waiting for one",
                              10))
        << slurp(child.err_path);
    TestPhone phone(bluez, kPhone);
    ASSERT_TRUE(phone.play("Daft Punk", "One More Time", 1));
    EXPECT_TRUE(wait_for_out("RDS text sent: Daft Punk - One More Time\n")) << slurp(child.err_path);
    ASSERT_TRUE(phone.set_track("{'Title': <'Digital Love'>, 'Artist': <'Daft Punk'>}"));
    EXPECT_TRUE(wait_for_out("RDS text sent: Daft Punk - Digital Love\n")) << slurp(child.err_path);
    // Accents as combining marks, as phones pass file names on, zero-width and direction
    // characters, and letters beyond Latin-1.
    ASSERT_TRUE(
        phone.set_track("{'Title': <'Dvor\u030Ca\u0301k\u200B \u0141\u00F3d\u017A\u200F'>, "
                        "'Artist': <'A\u030A Beyonce\u0301'>}"));
    EXPECT_TRUE(wait_for_out("RDS text sent: \u00C5 Beyonc\u00E9 - Dvor\u00E1k L\u00F3dz\n"))
        << slurp(child.err_path);
    ASSERT_TRUE(phone.disconnect());
    EXPECT_TRUE(wait_for_out("RDS text cleared: no title\n")) << slurp(child.err_path);
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid, 10), 0) << "-1: it did not end";
}

// A player that tells of a new title about a thousand times a second for three seconds:
// at most one text a second reaches the radio (no two in the same second of the
// printed times), and the last title is the one left on it.
TEST(FollowTitleProgram, AFloodOfTitlesSendsAtMostOneTextASecondAndTheLastOne)
{
    EnvSetting no_runtime_dir("XDG_RUNTIME_DIR", nullptr);
    SessionBus session;
    ASSERT_TRUE(session.ok()) << session.error();
    TestPlayer player("vlc");
    ASSERT_TRUE(player.ok() && player.signal_changes() && player.play("Moby", "Porcelain"));
    ScratchDir dir;
    const ChildHandle child =
        spawn_child({TAVRINCTL_BINARY, "--emulate", "follow-title"}, dir.path());
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(wait_for_text(child.out_path, "RDS text sent: Moby - Porcelain\n", 10))
        << slurp(child.err_path);
    // A change told before the flood, so that the player is taken at its word.
    ASSERT_TRUE(player.play("Moby", "Honey"));
    ASSERT_TRUE(wait_for_text(child.out_path, "RDS text sent: Moby - Honey\n", 10));

    const int last = player.flood(3000);
    ASSERT_GT(last, 0);
    const std::string last_title = "Moby - Flood " + std::to_string(last);
    EXPECT_TRUE(wait_for_text(child.out_path, "RDS text sent: " + last_title + "\n", 10))
        << slurp(child.err_path);
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid, 10), 0) << "-1: it did not end";

    std::istringstream out(slurp(child.out_path));
    std::string line, last_line;
    std::multiset<std::string> seconds;
    while (std::getline(out, line)) {
        seconds.insert(line.substr(0, 8));
        last_line = line;
    }
    for (const std::string& second : std::set<std::string>(seconds.begin(), seconds.end()))
        EXPECT_EQ(seconds.count(second), 1u) << "texts sent at " << second << ":\n"
                                             << slurp(child.out_path);
    EXPECT_THAT(last_line, EndsWith(" RDS text sent: " + last_title));
}

}  // namespace
