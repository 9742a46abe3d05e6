// The page of tavrinctl serve in Debian's Chromium, headless, at a phone's size, against
// the emulated transmitter: every control does what it says and the transmitter gets
// the reports, a change made by another program shows without reload, and the page
// speaks the browser's language in the dark scheme. Screenshots of both schemes are
// left in the build tree to look at.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <fstream>

#include "serve_fixture.h"
#include "webdriver.h"
#include "write_file.h"

using testing::HasSubstr;

namespace {

// Width and height from a PNG's header.
std::pair<unsigned, unsigned> png_size(const std::string& png)
{
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0)
        return {0, 0};
    const auto at = [&](size_t i) {
        return (static_cast<unsigned char>(png[i]) << 24) |
               (static_cast<unsigned char>(png[i + 1]) << 16) |
               (static_cast<unsigned char>(png[i + 2]) << 8) |
               static_cast<unsigned char>(png[i + 3]);
    };
    return {at(16), at(20)};
}

void keep_screenshot(Browser& browser, const std::string& name)
{
    const std::string png = browser.screenshot();
    // The viewport of 390 x 844 CSS pixels at a pixel ratio of 2.
    EXPECT_EQ(png_size(png), std::make_pair(780u, 1688u));
    std::ofstream(std::string(TAVRIN_SCREENSHOT_DIR) + "/" + name, std::ios::binary) << png;
}

class ServeBrowser : public ServeTest {
protected:
    void SetUp() override
    {
        ServeTest::SetUp();
        tx_ = &Plug();
        Start();
    }
    uint16_t Frequency()
    {
        return OnServer([this] { return tx_->freq(); });
    }
    uint8_t Power()
    {
        return OnServer([this] { return tx_->power(); });
    }
    // A tavrinctl command as another program runs it, on the server's thread between two
    // of its requests; the command ends its library session, which is then started again
    // for the server, as if the command had run in a process of its own.
    int RunCommand(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        std::istringstream in;
        std::ostringstream out, err;
        tavrinctl::Environment command_env;
        command_env.platform = &bus;
        const int status = tavrinctl::tavrinctl_main(static_cast<int>(argv.size()), argv.data(), in,
                                                     out, err, command_env);
        HIDSetPlatform(&bus);
        tavrin_init();
        return status;
    }

    tavrin_emu::TransmitterModel* tx_ = nullptr;
};

TEST_F(ServeBrowser, EveryControlWorksOnAPhone)
{
    Browser browser(scratch.path(), {});
    ASSERT_TRUE(browser.ok());
    browser.open(url_ + "/?token=" + token_);
    ASSERT_EQ(browser.wait_text("#state", "Device connected: firmware version 0.9"),
              "Device connected: firmware version 0.9");
    // The token left the address for a cookie that scripts cannot read.
    EXPECT_EQ(browser.script("return location.search + document.cookie;"), "");

    browser.type("#freq", "98,7");
    browser.click("#tune");
    EXPECT_EQ(browser.wait_text("#now", "98.70 MHz"), "98.70 MHz");
    EXPECT_EQ(Frequency(), 9870);
    browser.click("#up");
    EXPECT_EQ(browser.wait_text("#now", "98.75 MHz"), "98.75 MHz");
    browser.click("#down");
    browser.click("#down");
    EXPECT_EQ(browser.wait_text("#now", "98.65 MHz"), "98.65 MHz");
    EXPECT_EQ(Frequency(), 9865);

    browser.type("#freq", "91.5");
    browser.click("#store1");
    EXPECT_EQ(browser.wait_text("#p1", "Preset 1: 91.50"), "Preset 1: 91.50");
    browser.click("#p1");
    EXPECT_EQ(browser.wait_text("#now", "91.50 MHz"), "91.50 MHz");

    browser.click("#power");
    EXPECT_EQ(browser.wait_text("#power-state", "Tx Power is off"), "Tx Power is off");
    EXPECT_EQ(Power(), 0);
    browser.click("#power");
    EXPECT_EQ(browser.wait_text("#power-state", "Tx Power is on (115 dBuV)"),
              "Tx Power is on (115 dBuV)");
    EXPECT_EQ(Power(), 115);

    browser.type("#rds", "Grüße aus Köln");
    browser.click("#send");
    EXPECT_EQ(browser.wait_text("#message", "RDS text sent"), "RDS text sent");
    EXPECT_EQ(browser.text("#page-text"), "RDS text sent: Grüße aus Köln");
    EXPECT_THAT(OnServer([this] { return tx_->rds_text(); }), HasSubstr("Gr\xfc\xdf"
                                                                        "e"));

    // A tavrinctl command tunes, between the server's polls: the page follows unasked.
    EXPECT_EQ(OnServer([this] { return RunCommand({"tavrinctl", "tune", "91"}); }), 0);
    EXPECT_EQ(browser.wait_text("#now", "91.00 MHz", 3), "91.00 MHz");
    // So does a title that follow-title sends beside it, as it was sent.
    EXPECT_TRUE(browser.script("return String($('player-title').hidden);") == "true");
    const std::string folder = scratch.path() + "/tavrin-follow-title";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    write_file(folder + "/title", "Ke$ha & $& - T\xC3\xADk");
    const std::string shown = "From the media player (follow-title): Ke$ha & $& - T\xC3\xADk";
    EXPECT_EQ(browser.wait_text("#player-title", shown, 3), shown);

    browser.click("#scan");
    const std::string done = browser.wait_text("#scan-done", "PowerScan completed.", 20);
    ASSERT_EQ(done, "PowerScan completed.");
    const std::string best = browser.text("#best");
    EXPECT_THAT(best, testing::MatchesRegex("[0-9]+\\.[0-9]0 MHz"));
    EXPECT_EQ(browser.script("return String(document.querySelectorAll('#plot polyline').length);"),
              "2");
    browser.click("#tunebest");
    EXPECT_EQ(browser.wait_text("#now", best), best);
    EXPECT_EQ(Frequency(), static_cast<uint16_t>(std::stod(best) * 100 + 0.5));
    browser.script("window.scrollTo(0, 0); return '';");
    keep_screenshot(browser, "serve-phone-light.png");
}

TEST_F(ServeBrowser, SpeaksTheBrowsersLanguageInTheDarkScheme)
{
    Browser browser(scratch.path(), {"de", true});
    ASSERT_TRUE(browser.ok());
    browser.open(url_ + "/?token=" + token_);
    EXPECT_EQ(browser.wait_text("#state", "Gerät verbunden: Firmware-Version 0.9"),
              "Gerät verbunden: Firmware-Version 0.9");
    EXPECT_EQ(browser.text("#title"), "Tavrin USB-UKW-Sender");
    EXPECT_EQ(browser.text("#send"), "Senden");
    EXPECT_EQ(browser.script("return getComputedStyle(document.body).backgroundColor;"),
              "rgb(0, 0, 0)");
    // A wrong value: the server's plain reason, and nothing sent.
    browser.type("#freq", "abc");
    browser.click("#tune");
    EXPECT_EQ(
        browser.wait_text("#message", "frequency must be from 87.50 to 108.00 (MHz), not 'abc'"),
        "frequency must be from 87.50 to 108.00 (MHz), not 'abc'");
    EXPECT_TRUE(OnServer([this] { return tx_->sent(1).empty(); }));
    keep_screenshot(browser, "serve-phone-dark.png");
}

// Without the token, the page says where to get it and the API stays shut.
TEST_F(ServeBrowser, AskForTheLinkWithoutTheToken)
{
    Browser browser(scratch.path(), {});
    ASSERT_TRUE(browser.ok());
    browser.open(url_ + "/");
    const std::string says =
        "Open the link that 'tavrinctl serve --link' prints to use the transmitter.";
    EXPECT_EQ(browser.wait_text("#message", says), says);
    EXPECT_TRUE(OnServer([this] { return tx_->log().empty(); }));
}

}  // namespace
