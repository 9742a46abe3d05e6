// The main window against the emulated transmitter: what the user sees (enabled
// controls, texts, colours, the status line, the log) and what the transmitter got.
#include "window_fixture.h"

#include <chrono>
#include <functional>
#include <utility>
#include <thread>

#include "tavrin_devices.h"

namespace {

using tavrin_emu::TransmitterConfig;

// The test never calls CheckDevice itself: it waits on the event loop, so both steps, opening and
// then validating, must come from the window's own timer, each within 2.5 seconds.
TEST_F(WindowTest, StartsEmptyThenFindsAndValidatesAPluggedTransmitterThroughItsTimer)
{
    Open();
    EXPECT_EQ(Status(), "Waiting for device connection...");
    // These controls need a transmitter, so they must be off before one is found. About and Quit
    // work without one.
    for (int id : {ID_TX_OFF, ID_FREQUENCY, ID_PRESET1, ID_PRESET2, ID_POWER_SCAN_START,
                   ID_POWER_SCAN_REPORT, ID_RDS_SEND, ID_RDS_TEXT})
        EXPECT_FALSE(frame->FindWindow(id)->IsEnabled()) << id;
    EXPECT_TRUE(frame->FindWindow(ID_ABOUT)->IsEnabled());
    EXPECT_TRUE(frame->FindWindow(ID_QUIT)->IsEnabled());
    EXPECT_FALSE(MainFramePeek::Gauge(*frame)->IsShown());
    EXPECT_EQ(MainFramePeek::PresetLabel(*frame, 0)->GetLabel(), "87.50");
    EXPECT_EQ(MainFramePeek::PresetLabel(*frame, 1)->GetLabel(), "87.50");
    EXPECT_EQ(ShownFrequency(), "87.50");

    TransmitterConfig config = Firmware(1, 2);
    // Frequencies travel as whole numbers in steps of 0.01 MHz: 10125 is 101.25 MHz, and the
    // stored preset 10160 is 101.60 MHz.
    config.freq = 10125;
    config.preset[1] = 10160;
    Plug(config);
    ASSERT_TRUE(gui::WaitFor([&] { return Status() == "Device connected"; }, 2500));
    // DeviceState is -1 without a transmitter, 0 once one is opened and 1 once its firmware is
    // validated. Tuning stays off in state 0.
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), 0);
    EXPECT_FALSE(Frequency()->IsEnabled());
    ASSERT_TRUE(gui::WaitFor(
        [&] { return Status() == "Device connected: firmware version 1.2"; }, 2500));
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), 1);
    EXPECT_TRUE(Frequency()->IsEnabled());
    EXPECT_EQ(ShownFrequency(), "101.25");
    // The first preset is 0, so its label keeps the starting text without a unit. Only the stored
    // one turns into a value with "MHz".
    EXPECT_EQ(MainFramePeek::PresetLabel(*frame, 0)->GetLabel(), "87.50");
    EXPECT_EQ(MainFramePeek::PresetLabel(*frame, 1)->GetLabel(), "101.60 MHz");

    // Several timer polls have run by now, so a count of one also shows that a connection is not
    // logged again at each poll.
    EXPECT_EQ(log.Count("tavrin: Device connected"), 1);
    EXPECT_EQ(log.Count("tavrin: Device firmware 1.2"), 1);
    EXPECT_EQ(log.Count("tavrin: Getting info report: freq=10125 preset=0,10160 busy=00"), 1);
}

// Polls without a transmitter search the bus only after a notice of something plugged in
// or pulled out, where the bus gives one; without notice, every poll searches. Either
// way a transmitter plugged in is opened at the next poll, and one pulled out is noticed
// by the session's own check.
TEST_F(WindowTest, PollsWithoutATransmitterSearchOnlyAfterANotice)
{
    for (const bool notice : {true, false}) {
        SCOPED_TRACE(notice ? "with notice" : "without notice");
        // The bus is told whether it gives notices before the window opens, so the session begins
        // under that rule in each pass.
        bus.give_change_notice(notice);
        Open();
        EXPECT_EQ(Status(), "Waiting for device connection...");
        // Taken after Open, so that searches made while the window opened do not count towards the
        // three polls below.
        const int searched = bus.searches();
        for (int i = 0; i < 3; ++i)
            frame->CheckDevice();
        // With notices and nothing plugged in, the count must not move at all. Without them at
        // least one search per poll is required, and more are allowed.
        if (notice)
            EXPECT_EQ(bus.searches(), searched);
        else
            EXPECT_GE(bus.searches(), searched + 3);
        EXPECT_EQ(Status(), "Waiting for device connection...");

        // One poll for each step: the first opens the transmitter, the second validates it, and
        // the one after the unplugging brings the state back to -1.
        const int number = bus.plug_transmitter(Idle());
        frame->CheckDevice();
        EXPECT_EQ(Status(), "Device connected");
        frame->CheckDevice();
        EXPECT_EQ(MainFramePeek::DeviceState(*frame), 1);
        bus.unplug(number);
        frame->CheckDevice();
        EXPECT_EQ(MainFramePeek::DeviceState(*frame), -1);
        EXPECT_EQ(Status(), "Waiting for device connection...");
        CloseWindow();
    }
}

// Which controls each firmware may use, and a preset of 0 that keeps its button off.
TEST_F(WindowTest, ControlsFollowTheFirmwareVersionAndTheStoredPresets)
{
    // One row is a firmware version with two stored presets, and which controls must then be on. A
    // preset of 0 means that none is stored.
    struct Case {
        const char* name;
        uint8_t major, minor;
        uint16_t preset0, preset1;
        bool txOff, preset0On, preset1On, scan, rds;
    };
    // The rows stand on both sides of each limit: RDS comes with 0.7, switching the power off and
    // the power scan with 0.8. Version 1.0 catches a comparison of the minor number alone, since
    // its 0 is below 7.
    const Case cases[] = {
        {"0.6", 0, 6, 9000, 9100, false, true, true, false, false},
        {"0.7", 0, 7, 9000, 9100, false, true, true, false, true},
        {"0.8", 0, 8, 9000, 9100, true, true, true, true, true},
        {"1.0", 1, 0, 9000, 9100, true, true, true, true, true},
        {"preset 2 empty", 1, 0, 9000, 0, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        TransmitterConfig config = Firmware(c.major, c.minor);
        config.preset[0] = c.preset0;
        config.preset[1] = c.preset1;
        PlugAndValidate(config);

        EXPECT_EQ(Control<wxCheckBox>(ID_TX_OFF)->IsEnabled(), c.txOff);
        EXPECT_TRUE(Frequency()->IsEnabled());
        EXPECT_EQ(frame->FindWindow(ID_PRESET1)->IsEnabled(), c.preset0On);
        EXPECT_EQ(MainFramePeek::PresetLabel(*frame, 0)->IsEnabled(), c.preset0On);
        EXPECT_EQ(frame->FindWindow(ID_PRESET2)->IsEnabled(), c.preset1On);
        EXPECT_EQ(MainFramePeek::PresetLabel(*frame, 1)->IsEnabled(), c.preset1On);
        EXPECT_EQ(frame->FindWindow(ID_POWER_SCAN_START)->IsEnabled(), c.scan);
        EXPECT_EQ(frame->FindWindow(ID_POWER_SCAN_REPORT)->IsEnabled(), c.scan);
        EXPECT_EQ(frame->FindWindow(ID_RDS_TEXT)->IsEnabled(), c.rds);
        EXPECT_EQ(frame->FindWindow(ID_RDS_SEND)->IsEnabled(), c.rds);
        // Following Winamp's title ends in sending RDS text, so its box, the word wrapping and the
        // title timer go by the same limit as the RDS controls.
        EXPECT_EQ(MainFramePeek::WinampTitle(*frame)->IsEnabled(), c.rds);
        EXPECT_EQ(MainFramePeek::WrapWords(*frame)->IsEnabled(), c.rds);
        EXPECT_EQ(MainFramePeek::TitleTimer(*frame)->IsRunning(), c.rds);

        // Each row needs a new window and an empty bus; otherwise the transmitter of the row
        // before would still be plugged in beside the next one.
        CloseWindow();
        bus.unplug_all();
    }
}

TEST_F(WindowTest, ABusyTransmitterIsValidatedOnlyOnceIdle)
{
    Open();
    TransmitterConfig config;
    // The transmitter reports itself busy for 1500 ms of the emulated clock, which the test moves
    // on by hand below.
    config.busy_after_plug_ms = 1500;
    Plug(config);
    frame->CheckDevice();
    frame->CheckDevice();
    frame->CheckDevice();
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), 0);
    EXPECT_FALSE(Frequency()->IsEnabled());
    EXPECT_EQ(Status(), "Device connected: firmware version 0.9");
    // The first poll only opens the transmitter. The second and third each read the version and
    // find it busy, which makes two lines.
    EXPECT_EQ(log.Count("tavrin: Device firmware 0.9"), 2);

    // 2000 ms is past the 1500 ms of being busy, so the next poll may validate.
    clock.advance(2000);
    frame->CheckDevice();
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), 1);
    EXPECT_TRUE(Frequency()->IsEnabled());
}

TEST_F(WindowTest, UnpluggingDisablesEveryDeviceControlAndForgetsTheRdsState)
{
    Open();
    PlugAndValidate();
    ASSERT_TRUE(RdsText()->IsEnabled());
    // ChangeValue sets the text without a text event, so the only sending here is the explicit
    // SendRDS below.
    RdsText()->ChangeValue("kept");
    frame->SendRDS();

    bus.unplug_all();
    frame->CheckDevice();
    EXPECT_EQ(log.Count("tavrin: Device disconnected"), 1);
    EXPECT_EQ(Status(), "Waiting for device connection...");
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), -1);
    for (int id : {ID_TX_OFF, ID_FREQUENCY, ID_PRESET1, ID_PRESET2, ID_POWER_SCAN_START,
                   ID_POWER_SCAN_REPORT, ID_RDS_SEND, ID_RDS_TEXT})
        EXPECT_FALSE(frame->FindWindow(id)->IsEnabled()) << id;
    EXPECT_FALSE(MainFramePeek::TitleTimer(*frame)->IsRunning());
    // What the user typed survives the unplugging, while the record of what was sent is emptied,
    // because it belonged to the transmitter that is gone.
    EXPECT_EQ(RdsText()->GetValue(), "kept");
    EXPECT_EQ(MainFramePeek::RdsSent(*frame), "");
}

TEST_F(WindowTest, UnpluggingOneTransmitterOpensTheNextInTheSamePoll)
{
    Open();
    tavrin_emu::TransmitterModel& first = PlugAndValidate();
    (void)first;
    // The second transmitter is on the bus before the first is pulled out, so a single poll has to
    // notice the loss and open the other one. The status therefore goes straight to "Device
    // connected", without stopping at the waiting text.
    Plug(Firmware(0, 8));
    bus.unplug(0);
    frame->CheckDevice();
    EXPECT_EQ(log.Count("tavrin: Device disconnected"), 1);
    EXPECT_EQ(Status(), "Device connected");
    frame->CheckDevice();
    EXPECT_EQ(Status(), "Device connected: firmware version 0.8");
}

// A firmware before 0.7 answers the earlier layout; after it, a current one must be
// validated in the same running window.
TEST_F(WindowTest, EarlierLayoutWorksAndACurrentTransmitterAfterItIsValidatedToo)
{
    Open();
    TransmitterConfig old = tavrin_emu::earlier_firmware_config();
    // With no busy time the transmitter can be validated at once, without moving the clock.
    old.busy_after_plug_ms = 0;
    PlugAndValidate(old);
    EXPECT_EQ(Status(), "Device connected: firmware version 0.5");
    EXPECT_TRUE(Frequency()->IsEnabled());
    EXPECT_FALSE(RdsText()->IsEnabled());

    bus.unplug_all();
    frame->CheckDevice();
    PlugAndValidate(Firmware(0, 9));
    EXPECT_EQ(Status(), "Device connected: firmware version 0.9");
    EXPECT_TRUE(RdsText()->IsEnabled());
}

// A transmitter that answers neither version layout: one box per connection, and the
// device timer does not stack a second box while the first is open.
TEST_F(WindowTest, FirmwareMessageIsShownOncePerConnection)
{
    DialogCatcher dialogs;
    int pollsWhileOpen = 0;
    // Runs while the box is open. Its 2.3 seconds of event loop let the device timer fire, and the
    // number of failure lines in the log must not grow meanwhile.
    dialogs.whileOpen = [&] {
        const int before = log.Count("tavrin: TAVRIN firmware compatibility check failed");
        gui::WaitFor([] { return false; }, 2300);
        pollsWhileOpen = log.Count("tavrin: TAVRIN firmware compatibility check failed") - before;
    };
    Open();
    TransmitterConfig broken = Idle();
    broken.has_versions_report = false;
    Plug(broken);
    ASSERT_TRUE(gui::WaitFor([&] { return !dialogs.messages.empty(); }, 3000));
    EXPECT_EQ(pollsWhileOpen, 0);
    // The box is closed from here on. Polling for another 2.2 seconds repeats the failed check,
    // which adds to the log but must not bring a second box.
    dialogs.whileOpen = nullptr;
    gui::WaitFor([] { return false; }, 2200);

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.captions[0], "TAVRIN firmware version error");
    EXPECT_TRUE(dialogs.messages[0].StartsWith(
        "A Tavrin device is present, but its firmware version\nis too old"));
    EXPECT_TRUE(dialogs.messages[0].EndsWith(wxString(kProjectAddress) + "\n"));
    // FirmwareOk is 0 after a failed check and 1 after a passed one. The device stays in state 0,
    // opened but not validated, so its controls remain off.
    EXPECT_EQ(MainFramePeek::FirmwareOk(*frame), 0);
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), 0);
    EXPECT_FALSE(Frequency()->IsEnabled());
    EXPECT_GE(log.Count("tavrin: TAVRIN firmware compatibility check failed"), 2);
}

TEST_F(WindowTest, TransmitterWithoutAccessRightIsToldWithWhatToDo)
{
    Open();
    Plug();
    bus.deny_access(0, true);
    // Two polls meet the same refusal, yet the log must hold the message once: it is written when
    // the status changes, not at each poll.
    frame->CheckDevice();
    frame->CheckDevice();
    EXPECT_TRUE(Status().Contains("no access right")) << Status();
    EXPECT_TRUE(Status().Contains(tavrin::no_access_advice())) << Status();
    EXPECT_TRUE(Status().Contains("emu:hidraw0")) << Status();
    EXPECT_EQ(log.Count("tavrin: " + std::string(Status().utf8_str())), 1);

    // The other program takes hold before the access right is given back, so no poll can find the
    // transmitter free in between. With no details of the holder, the text says only "another
    // program".
    bus.hold_by_other(0, true);
    bus.deny_access(0, false);
    frame->CheckDevice();
    EXPECT_EQ(Status(), "Transmitter at emu:hidraw0 is in use by another program");

    bus.hold_by_other(0, false);
    frame->CheckDevice();
    EXPECT_EQ(Status(), "Device connected");
}

// The program that holds the transmitter is named, and the follow-title service comes
// with the command that stops it; the whole text stays readable in the tooltip when the
// status bar cuts it.
TEST_F(WindowTest, TheProgramHoldingTheTransmitterIsNamed)
{
    Open();
    Plug();
    HIDHolder holder;
    holder.pid = 4321;
    holder.program = "tavrinctl follow-title";
    // The unit is given with its ".service" ending, while the command shown to the user leaves the
    // ending out.
    holder.unit = "tavrin-follow-title.service";
    bus.hold_by_other(0, true, holder);
    frame->CheckDevice();
    frame->CheckDevice();
    const wxString said =
        "Transmitter at emu:hidraw0 is in use by tavrinctl follow-title (process 4321); "
        "stop it with: systemctl --user stop tavrin-follow-title";
    EXPECT_EQ(Status(), said);
    EXPECT_EQ(log.Count("tavrin: " + std::string(said.utf8_str())), 1) << "logged once";
    EXPECT_EQ(frame->GetStatusBar()->GetToolTipText(), said);

    // Without a unit there is nothing to stop by command, so the text ends after the process
    // number.
    holder.unit = "";
    holder.system_unit = false;
    bus.hold_by_other(0, true, holder);
    frame->CheckDevice();
    EXPECT_EQ(Status(), "Transmitter at emu:hidraw0 is in use by tavrinctl follow-title (process 4321)");

    holder.unit = "tavrin-follow-title.service";
    // A unit of the system needs "sudo systemctl stop"; the user's own unit above is stopped with
    // "systemctl --user".
    holder.system_unit = true;
    bus.hold_by_other(0, true, holder);
    frame->CheckDevice();
    EXPECT_TRUE(Status().EndsWith("; stop it with: sudo systemctl stop tavrin-follow-title")) << Status();

    bus.hold_by_other(0, false);
    frame->CheckDevice();
    EXPECT_EQ(Status(), "Device connected");
}

// Five quick changes send one frequency, the last, a second after the last change.
TEST_F(WindowTest, QuickFrequencyChangesSendOneReportWithTheLastValue)
{
    Open();
    tavrin_emu::TransmitterModel& tx = PlugAndValidate();
    tx.clear_log();
    EXPECT_FALSE(IsYellow(Frequency()));
    // The changes come 100 ms apart, well within the second of waiting, so each must start that
    // wait again. DoSendEvent announces the change as an edit by the user; SetValue alone leaves
    // no tune pending, as the preset test below relies on.
    for (double mhz : {100.05, 100.10, 100.15, 100.20, 100.25}) {
        Frequency()->SetValue(mhz);
        Frequency()->DoSendEvent();
        EXPECT_TRUE(IsYellow(Frequency()));
        gui::WaitFor([] { return false; }, 100);
    }
    // About half a second has passed since the first change, and still nothing may have been sent.
    EXPECT_TRUE(tx.sent(1).empty());
    ASSERT_TRUE(gui::WaitFor([&] { return !tx.sent(1).empty(); }, 2500));
    // The extra 300 ms would let a second report show up before the count is checked.
    gui::WaitFor([] { return false; }, 300);
    ASSERT_EQ(tx.sent(1).size(), 1u);
    // Report 1 carries the frequency with its high byte first: 10025 is 0x2729, sent as 0x27 and
    // 0x29.
    EXPECT_EQ(tx.sent(1)[0], (std::vector<uint8_t>{1, 10025 >> 8, 10025 & 0xFF}));
    EXPECT_EQ(tx.freq(), 10025);
    EXPECT_TRUE(IsWhite(Frequency()));
    EXPECT_EQ(log.Count("tavrin: Frequency set to 100.25"), 1);
    EXPECT_FLOAT_EQ(MainFramePeek::DeviceFrequency(*frame), 100.25f);

    // Back to the transmitter's own value: white at once, and still sent once more.
    Frequency()->SetValue(100.30);
    Frequency()->DoSendEvent();
    Frequency()->SetValue(100.25);
    Frequency()->DoSendEvent();
    EXPECT_TRUE(IsWhite(Frequency()));
    ASSERT_TRUE(gui::WaitFor([&] { return tx.sent(1).size() == 2; }, 2500));
}

TEST_F(WindowTest, PresetButtonsStoreTheEntryAndShowWhatTheTransmitterHolds)
{
    Open();
    TransmitterConfig config = Idle();
    config.preset[0] = 9000;
    config.preset[1] = 9100;
    tavrin_emu::TransmitterModel& tx = PlugAndValidate(config);
    // Set without DoSendEvent, so no tune is pending. That is why the entry may fall back to
    // 100.00 after the preset is stored.
    Frequency()->SetValue(104.40);

    Click(ID_PRESET2);
    ASSERT_EQ(tx.sent(2).size(), 1u);
    // Report 2 has two bytes for each preset, high byte first, and the one not being stored goes
    // as 0. Here 10440 is 0x28C8, in the second place.
    EXPECT_EQ(tx.sent(2)[0], (std::vector<uint8_t>{2, 0, 0, 10440 >> 8, 10440 & 0xFF}));
    EXPECT_EQ(tx.preset(1), 10440);
    EXPECT_EQ(MainFramePeek::PresetLabel(*frame, 1)->GetLabel(), "104.40 MHz");
    EXPECT_EQ(log.Count("tavrin: Preset 2 set to 104.40"), 1);
    // The information read sets the entry back to the tuned frequency.
    EXPECT_EQ(ShownFrequency(), "100.00");

    // The entry has just gone back to 100.00, so it needs a new value before the other button
    // stores it.
    Frequency()->SetValue(88.10);
    Click(ID_PRESET1);
    EXPECT_EQ(tx.preset(0), 8810);
    EXPECT_EQ(MainFramePeek::PresetLabel(*frame, 0)->GetLabel(), "88.10 MHz");
    EXPECT_EQ(log.Count("tavrin: Preset 1 set to 88.10"), 1);
}

TEST_F(WindowTest, TxOffSwitchesThePowerAndSaysSo)
{
    Open();
    tavrin_emu::TransmitterModel& tx = PlugAndValidate();
    Tick(ID_TX_OFF, true);
    EXPECT_EQ(tx.power(), 0);
    EXPECT_EQ(Status(), "Tx Power is off");
    EXPECT_EQ(log.Count("tavrin: TxOff 1"), 1);
    Tick(ID_TX_OFF, false);
    EXPECT_EQ(tx.power(), 115);
    EXPECT_EQ(Status(), "Tx Power is on");
    // Each tick of the box sends one report 8 with the power as its value: 0 for off, then 115 for
    // on again.
    ASSERT_EQ(tx.sent(8).size(), 2u);
    EXPECT_EQ(tx.sent(8)[0], (std::vector<uint8_t>{8, 0}));
    EXPECT_EQ(tx.sent(8)[1], (std::vector<uint8_t>{8, 115}));
}

// ---------------------------------------------------------------------------
// What a new user met: typed frequencies, pending changes, the firmware check, the
// power box, the arrows and the status line.

class TypingTest : public WindowTest {
protected:
    // Simulated keys reach only a window that is on the screen and has the focus, so the frame is
    // shown and waited for. Clearing the log last leaves only the reports that a test causes
    // itself.
    void SetUp() override
    {
        WindowTest::SetUp();
        Open();
        tx = &PlugAndValidate();
        frame->Show();
        ASSERT_TRUE(gui::WaitFor([&] { return frame->IsShownOnScreen(); }));
        tx->clear_log();
    }
    wxTextCtrl* FrequencyText() const
    {
        // The frequency entry is made of several child windows; the text field among them is found
        // by its type. The result is null if there is none.
        for (wxWindow* child : Frequency()->GetChildren())
            if (auto* text = dynamic_cast<wxTextCtrl*>(child))
                return text;
        return nullptr;
    }
    // Typed key by key into the entry (the characters pass its filter) and confirmed
    // with Enter.
    void TypeFrequency(const wxString& typed)
    {
        // The old text is selected first so that the typed one replaces it. A failed ASSERT leaves
        // only this helper, not the test that called it.
        ASSERT_TRUE(gui::FocusAndWait(FrequencyText()));
        FrequencyText()->SelectAll();
        ASSERT_TRUE(gui::SimulateText(typed));
        ASSERT_TRUE(gui::SimulateKey(WXK_RETURN));
    }
    tavrin_emu::TransmitterModel* tx = nullptr;
};

TEST_F(TypingTest, ADecimalCommaTunesAndANumberOutsideTheBandIsRefused)
{
    struct Case {
        const char* typed;
        uint16_t tuned;  // 0: nothing may be sent
    };
    // Comma and point both work as the decimal sign. 87,4 lies just below the band, 200 far above
    // it, and "1,2,3" is no number at all.
    const Case cases[] = {
        {"98,7", 9870}, {"101,3", 10130}, {"99.45", 9945}, {"200", 0}, {"87,4", 0}, {"1,2,3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The rows share one window and one transmitter, so each compares with the frequency and
        // the number of reports it started from. The status is emptied so that an earlier message
        // cannot pass for a new one.
        const wxString before = ShownFrequency();
        const size_t sent = tx->sent(1).size();
        frame->SetStatusText("", 0);
        TypeFrequency(c.typed);
        if (c.tuned) {
            ASSERT_TRUE(gui::WaitFor([&] { return tx->sent(1).size() == sent + 1; }, 2500));
            EXPECT_EQ(tx->freq(), c.tuned);
            EXPECT_EQ(log.Count(wxString::Format("tavrin: Frequency set to %.2f", c.tuned / 100.0).ToStdString()), 1);
        } else {
            // Waits longer than the one-second delay, so a tune wrongly left pending would have
            // been sent by now.
            gui::WaitFor([] { return false; }, 1300);
            EXPECT_EQ(tx->sent(1).size(), sent);
            EXPECT_EQ(ShownFrequency(), before);
            if (wxString(c.typed) != "1,2,3") {
                EXPECT_EQ(Status(), "Frequency must be from 87.50 to 108.00 MHz");
            }
        }
    }
}

TEST_F(TypingTest, APresetPressedWhileATuneIsPendingKeepsTheTune)
{
    Frequency()->SetValue(104.40);
    // This makes the tune pending, unlike in the preset test above. The information read after
    // storing the preset must then leave the entry alone and not put the tuned frequency back.
    Frequency()->DoSendEvent();
    Click(ID_PRESET2);
    EXPECT_EQ(tx->preset(1), 10440);
    EXPECT_EQ(ShownFrequency(), "104.40");
    EXPECT_TRUE(IsYellow(Frequency()));
    ASSERT_TRUE(gui::WaitFor([&] { return !tx->sent(1).empty(); }, 2500));
    EXPECT_EQ(tx->freq(), 10440);
    EXPECT_TRUE(IsWhite(Frequency()));
}

// Quit, the close box and a signal all close the window; a change made just before
// must still reach the transmitter, before the session is closed.
TEST_F(WindowTest, ClosingRightAfterAChangeStillSendsIt)
{
    // Each way gets the frame, but Click works through the fixture's own pointer, so frame must
    // still be set when the way is run.
    const std::pair<const char*, std::function<void(MainFrame*)>> ways[] = {
        {"Quit", [this](MainFrame*) { Click(ID_QUIT); }},
        {"close box", [](MainFrame* f) { f->Close(); }},
        {"signal", [](MainFrame* f) { f->RequestQuit(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.first);
        Open();
        tavrin_emu::TransmitterModel& tx = PlugAndValidate();
        Frequency()->SetValue(95.50);
        Frequency()->DoSendEvent();
        way.second(frame);
        gui::ProcessEvents();
        frame = nullptr;  // the close destroyed it
        // No second was waited for: the pending change must have been sent by the closing itself.
        EXPECT_EQ(tx.freq(), 9550);
        EXPECT_FALSE(bus.is_open(0));
        bus.unplug_all();
    }
    // The log is kept over all three passes, so one line from each makes three.
    EXPECT_EQ(log.Count("tavrin: Frequency set to 95.50"), 3);
}

// A transmitter that failed the firmware check keeps its controls off while it stays;
// the next transmitter is checked afresh.
TEST_F(WindowTest, AFailedFirmwareCheckEndsWithItsTransmitter)
{
    // Catches the modal box of the failed check, and is in place before the first poll that could
    // open it.
    DialogCatcher dialogs;
    Open();
    TransmitterConfig broken = Idle();
    broken.has_versions_report = false;
    Plug(broken);
    frame->CheckDevice();
    frame->CheckDevice();
    ASSERT_EQ(MainFramePeek::FirmwareOk(*frame), 0);
    frame->CheckDevice();
    EXPECT_FALSE(Frequency()->IsEnabled());

    bus.unplug_all();
    frame->CheckDevice();
    // A firmware that passes must turn the controls on again, so the failure may not outlive its
    // transmitter. The count at the end shows that one box was opened in the whole test.
    PlugAndValidate(Firmware(1, 0));
    EXPECT_EQ(MainFramePeek::FirmwareOk(*frame), 1);
    EXPECT_TRUE(Frequency()->IsEnabled());
    EXPECT_TRUE(RdsText()->IsEnabled());
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(WindowTest, TxOffShowsThePowerThatTheTransmitterReports)
{
    // Only a power of 0 counts as off. 60 stands for a value other than the 115 that the box
    // itself sends.
    const std::pair<uint8_t, bool> cases[] = {{0, true}, {115, false}, {60, false}};
    for (const auto& [power, off] : cases) {
        SCOPED_TRACE(int(power));
        Open();
        TransmitterConfig config = Idle();
        config.power = power;
        // A stored preset keeps its button enabled; the click below needs it, as storing a preset
        // brings a new information read.
        config.preset[0] = 9000;
        tavrin_emu::TransmitterModel& tx = PlugAndValidate(config);
        EXPECT_EQ(Control<wxCheckBox>(ID_TX_OFF)->GetValue(), off);
        // Switched elsewhere (tavrinctl, say): the next information read shows it.
        const unsigned char report8[] = {8, static_cast<unsigned char>(off ? 115 : 0)};
        // Changes the power on the transmitter directly, past the window, to the opposite of what
        // the box shows.
        ASSERT_TRUE(tx.set_feature(report8, sizeof report8));
        Click(ID_PRESET1);
        EXPECT_EQ(Control<wxCheckBox>(ID_TX_OFF)->GetValue(), !off);
        CloseWindow();
        bus.unplug_all();
    }
}

TEST_F(WindowTest, TheFrequencyArrowsAndTextAreDisabledWithTheEntry)
{
    Open();
    const auto parts_enabled = [this](bool enabled) {
        // IsThisEnabled gives the child's own state. IsEnabled would also be false just because
        // the parent is disabled, and so would not show that the part itself was switched.
        for (wxWindow* part : Frequency()->GetChildren())
            EXPECT_EQ(part->IsThisEnabled(), enabled) << part->GetClassInfo()->GetClassName();
    };
    ASSERT_FALSE(Frequency()->IsEnabled());
    parts_enabled(false);
    PlugAndValidate();
    parts_enabled(true);
    bus.unplug_all();
    frame->CheckDevice();
    parts_enabled(false);
}

// The window has a fixed width: a status text that does not fit ends in an ellipsis
// and the whole of it is the status bar's tooltip.
TEST_F(WindowTest, EveryStatusTextIsReadableWhole)
{
    Open();
    frame->Show();
    ASSERT_TRUE(gui::WaitFor([&] { return frame->IsShownOnScreen(); }));
    Plug();
    bus.deny_access(0, true);
    frame->CheckDevice();
    // The first two texts come from real refusals on the emulated bus; the rest are put in as
    // written, among them a long one with a file path.
    std::vector<wxString> texts = {Status()};
    bus.deny_access(0, false);
    bus.hold_by_other(0, true);
    frame->CheckDevice();
    texts.push_back(Status());
    texts.push_back("Waiting for device connection... (the power scan was interrupted by unplugging)");
    texts.push_back("PowerScan completed. The data file was not saved: cannot write "
                    "'/home/someone/.local/share/tavrin/tavrin-pwr.dat': No space left on device");
    texts.push_back("Power Scan report launch failed: gnuplot not found (install the gnuplot package)");
    texts.push_back("Power Scan report: gnuplot ended with an error (code 1)");
    texts.push_back("Frequency must be from 87.50 to 108.00 MHz");

    wxStatusBar* bar = frame->GetStatusBar();
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(0, field));
    for (const wxString& text : texts) {
        SCOPED_TRACE(text.ToStdString());
        frame->SetStatusText(text, 0);
        // The bar is redrawn before it is asked, because whether a text is cut may be settled only
        // when it is drawn.
        bar->Refresh();
        bar->Update();
        gui::ProcessEvents();
        if (bar->GetField(0).IsEllipsized())
            EXPECT_EQ(bar->GetToolTipText(), text);
        else
            EXPECT_LE(bar->GetTextExtent(text).x, field.width);
    }
}

TEST_F(WindowTest, ClosingTheWindowClosesTheSessionAndStopsPolling)
{
    Open();
    PlugAndValidate();
    // Makes sure the session was open, so that finding it closed below proves something.
    ASSERT_TRUE(bus.is_open(0));
    Click(ID_QUIT);
    gui::ProcessEvents();
    frame = nullptr;  // the close destroyed it
    EXPECT_FALSE(bus.is_open(0));
    EXPECT_EQ(tavrin_connected(), 0);
}

} // namespace
