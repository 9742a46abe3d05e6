// The now-playing title on Windows, from a real window of Winamp's class that the test
// makes and retitles as Winamp does for each track: read by the title module and sent by
// follow-title to the emulated transmitter, in Latin-1 with '?' where it has no letter.
#include <gmock/gmock.h>

#include <functional>
#include <optional>

#include "ctl_fixture.h"
#include "title.h"
#include "winamp_window.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const char kNoWindow[] =
    "no Winamp window (class \"Winamp v1.x\") to read the title from; waiting for one";

TEST(WinampTitleTest, TheWindowTextIsCleanedUpToTheSong)
{
    const struct {
        const char* shown;  // UTF-8
        const char* title;  // null: no title
    } cases[] = {
        {"3. Sigur R\xC3\xB3s - Hopp\xC3\xADpolla - Winamp", "Sigur R\xC3\xB3s - Hopp\xC3\xADpolla"},
        // Cyrillic and CJK, outside Latin-1 and in the UTF-16 the window keeps.
        {"12. \xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x9A\xD1\x83\xD0\xBA\xD1\x83\xD1\x88\xD0\xBA\xD0\xB0 - Winamp",
         "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x9A\xD1\x83\xD0\xBA\xD1\x83\xD1\x88\xD0\xBA\xD0\xB0"},
        {"1. \xE5\x9D\x82\xE6\x9C\xAC\xE4\xB9\x9D - \xE4\xB8\x8A\xE3\x82\x92\xE5\x90\x91\xE3\x81\x84\xE3\x81\xA6 - Winamp",
         "\xE5\x9D\x82\xE6\x9C\xAC\xE4\xB9\x9D - \xE4\xB8\x8A\xE3\x82\x92\xE5\x90\x91\xE3\x81\x84\xE3\x81\xA6"},
        // A character beyond the first plane is a surrogate pair there.
        {"4. Band \xF0\x9F\x8E\xB8 - Song - Winamp", "Band \xF0\x9F\x8E\xB8 - Song"},
        // Stopped, Winamp shows its name and version only.
        {"Winamp 2.95", nullptr},
        {"", nullptr},
    };
    WinampWindow winamp;
    ASSERT_TRUE(winamp.ok()) << GetLastError();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        winamp.show(c.shown);
        const char* title = title_get();
        if (c.title)
            EXPECT_STREQ(title, c.title);
        else
            EXPECT_EQ(title, nullptr);
    }
    winamp.close();
    EXPECT_EQ(title_get(), nullptr) << "no window, no title";
}

// A long window text is read as far as 254 characters, and cut between characters.
TEST(WinampTitleTest, ALongTextIsCutAsAWindowTitleIsRead)
{
    WinampWindow winamp;
    ASSERT_TRUE(winamp.ok());
    std::string shown = "5. ";
    for (int i = 0; i < 200; ++i)
        shown += "\xC3\xA9";  // two bytes in UTF-8, one character in UTF-16
    winamp.show(shown + " - Winamp");
    const char* title = title_get();
    ASSERT_NE(title, nullptr);
    // 254 bytes are left for the clean-up, whole characters only: 3 + 250 of them.
    EXPECT_EQ(std::string(title), shown.substr(3, 250));
}

class FollowWinampTest : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        env.time_of_day = [this] { return std::to_string(clock.now_ms() / 1000) + "s"; };
        env.stop_requested = [this] { return next_step_ > steps_.size(); };
        // A title goes at the poll that sees it: one step a poll.
        env.title_settle_ms = 0;
        env.sleep = [this](unsigned ms) {
            clock.advance(ms);
            if (next_step_ < steps_.size())
                steps_[next_step_]();
            ++next_step_;
        };
    }

    // Runs follow-title; steps[i] comes after poll i, and the command is stopped after
    // the poll that follows the last step.
    CtlResult follow(std::vector<std::function<void()>> steps)
    {
        steps_ = std::move(steps);
        next_step_ = 0;
        return Run({"follow-title"});
    }

private:
    std::vector<std::function<void()>> steps_;
    size_t next_step_ = 0;
};

TEST_F(FollowWinampTest, SendsEachTrackOfTheWindowInLatin1)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    std::vector<std::string> radio;
    auto note = [&] { radio.push_back(tx.rds_text()); };
    std::optional<WinampWindow> winamp;

    const CtlResult r = follow({
        [&] { winamp.emplace(); winamp->show("1. Sigur R\xC3\xB3s - Hopp\xC3\xADpolla - Winamp"); },
        [&] { note(); winamp->show("2. \xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 - Winamp"); },
        [&] { note(); winamp->show("Winamp 2.95"); },
        [&] { note(); winamp.reset(); },
    });

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "1s RDS text sent: Sigur R\xC3\xB3s - Hopp\xC3\xADpolla\n"
              "2s RDS text sent: ???? - ??????\n"
              "3s RDS text cleared: no title\n");
    EXPECT_EQ(r.err, std::string("0s tavrinctl: transmitter 0 (emu:hidraw0) ready\n"
                                 "0s tavrinctl: ") + kNoWindow + "\n"
                     // Said anew when the window goes again.
                     "4s tavrinctl: " + kNoWindow + "\n"
                     "5s tavrinctl: stopped; the RDS text stays as it is\n");
    // Word-wrapped into frames of 8 as the radio shows them.
    EXPECT_THAT(radio, ElementsAre("Sigur   R\xF3s -   Hopp\xEDpolla      ", "???? -  ??????  ", ""));
}

// Windows has no D-Bus: --bus is refused whatever it names, before anything is sent.
TEST_F(FollowWinampTest, RefusesTheBusOption)
{
    tavrin_emu::TransmitterModel& tx = Plug();
    for (const char* bus : {"system", "session"}) {
        SCOPED_TRACE(bus);
        const CtlResult r = Run({"follow-title", "--bus", bus});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("--bus names a D-Bus bus of Linux; on Windows follow-title "
                                     "reads the window of Winamp"));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(SetIds(tx), std::vector<int>{});
}

}  // namespace
