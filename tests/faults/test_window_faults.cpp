// Faults met by the real window on the emulated transmitter: the transmitter pulled out
// at every report of a sequence, every report refused in turn, a transmitter busy for
// ever or held by another instance, a data file that cannot be written, gnuplot missing,
// crashing or hanging, the session bus missing. For each: nothing crashes, nothing is
// lost, and the user is told.
#include "window_fixture.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "old_scan_data.h"
#include "report.h"
#include "session_bus.h"
#include "slurp.h"
#include "title.h"

namespace {

using tavrin_emu::ReportRecord;
using tavrin_emu::TransmitterConfig;
using tavrin_emu::TransmitterModel;

constexpr int kRdsLength = 60;  // two chunks and the closing report

class FaultTest;

// One thing the user does, run from its first report to its last.
struct Sequence {
    const char* name;
    void (*run)(FaultTest&);
    // Per report identifier: how the status line begins when that report is refused;
    // nullptr when that failure is retried without a word at the next poll.
    std::map<int, const char*> refused;
};

class FaultTest : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        saved_dat_ = report_dat;
        saved_argv_ = report_argv;
        report_dat = scratch.file("tavrin-pwr.dat");
        std::ofstream(report_dat) << kOldData;
    }
    void TearDown() override
    {
        bus.after_exchange = nullptr;
        WindowTest::TearDown();
        report_dat = saved_dat_;
        report_argv = saved_argv_;
    }

    // A fresh window with a validated transmitter of current firmware, the title not
    // followed (its own tests are below).
    TransmitterModel& Fresh()
    {
        bus.after_exchange = nullptr;
        CloseWindow();
        bus.unplug_all();
        std::ofstream(report_dat) << kOldData;
        Open();
        MainFramePeek::WinampTitle(*frame)->SetValue(false);
        return PlugAndValidate(Firmware(1, 0));
    }

    // The sequences. Each starts on a validated transmitter (validation plugs its own).
    static void Validation(FaultTest& t) { t.frame->CheckDevice(); }
    static void Tuning(FaultTest& t)
    {
        t.Frequency()->SetValue(99.5);
        t.frame->SetFrequency();
        t.FireFrequencyTimer();
    }
    static void Preset(FaultTest& t)
    {
        t.Frequency()->SetValue(101.6);
        t.Click(ID_PRESET1);
    }
    static void TxOff(FaultTest& t) { t.Tick(ID_TX_OFF, true); }
    static void Rds(FaultTest& t)
    {
        MainFramePeek::WrapWords(*t.frame)->SetValue(false);
        t.RdsText()->SetValue(std::string(kRdsLength, 'R'));
        wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_RDS_TEXT);
        t.frame->ProcessWindowEvent(enter);
    }
    static void Scan(FaultTest& t)
    {
        t.Click(ID_POWER_SCAN_START);
        t.clock.advance(1000);
        t.frame->CheckPowerScan();
        t.clock.advance(30000);
        t.frame->CheckPowerScan();
        // The tuning to the result, which the frequency timer sends a second later.
        if (t.Status().StartsWith("PowerScan completed"))
            t.FireFrequencyTimer();
    }

    void FireFrequencyTimer()
    {
        wxTimer timer;
        wxTimerEvent tick(timer);
        frame->OnFrequencyTimer(tick);
    }

    // Runs a sequence with `fault` called after its exchange number `n` (counting from
    // 1; 0 is before the first). Returns the reports that crossed, in order.
    std::vector<ReportRecord> RunWith(const Sequence& s, int n,
                                      const std::function<void(int number)>& fault)
    {
        std::vector<ReportRecord> seen;
        if (s.run == &Validation) {
            // The open poll: no report crosses; the validation poll is the sequence.
            CloseWindow();
            bus.unplug_all();
            Open();
            MainFramePeek::WinampTitle(*frame)->SetValue(false);
            Plug(Firmware(1, 0));
            frame->CheckDevice();
        } else {
            Fresh();
        }
        FaultAfterExchange(n, fault, seen);
        s.run(*this);
        bus.after_exchange = nullptr;
        return seen;
    }

    template <typename W>
    static bool IsYellowEntry(W* w)
    {
        return IsYellow(w);
    }
    std::string RdsTextValue() const { return std::string(RdsText()->GetValue().utf8_str()); }
    wxTextCtrl* RdsTextCtrl() const { return RdsText(); }
    FloatSpinCtrl* FrequencyCtrl() const { return Frequency(); }
    bool TxOffTicked() const { return Control<wxCheckBox>(ID_TX_OFF)->GetValue(); }

    ScratchDir scratch;

private:
    std::string saved_dat_;
    std::vector<std::string> saved_argv_;
};

const Sequence kSequences[] = {
    {"validation", &FaultTest::Validation, {{10, nullptr}, {3, nullptr}}},
    {"tuning", &FaultTest::Tuning, {{1, "Frequency could not be set: "}}},
    {"preset", &FaultTest::Preset, {{2, "Preset 1 could not be set: "}, {3, nullptr}}},
    {"transmit power", &FaultTest::TxOff, {{8, "Tx Power could not be switched off: "}}},
    {"RDS transfer", &FaultTest::Rds, {{4, "RDS text could not be sent: "}}},
    {"power scan", &FaultTest::Scan,
     {{5, "Power Scan could not be started: "},
      {6, "Power Scan failed: the progress could not be read"},
      {7, "Power Scan failed: "},
      {1, "Frequency could not be set: "}}},
};

// What is left of a sequence after a fault, as the user and the transmitter see it.
void ExpectNothingLost(FaultTest& t, const Sequence& s, TransmitterModel& tx)
{
    const std::string name = s.name;
    if (name == "RDS transfer") {
        // The text stays in the entry, yellow unless the radio has it whole.
        EXPECT_EQ(t.RdsTextValue(), std::string(kRdsLength, 'R'));
        const bool arrived = tx.rds_text() == std::string(kRdsLength, 'R');
        EXPECT_EQ(FaultTest::IsYellowEntry(t.RdsTextCtrl()), !arrived);
    } else if (name == "power scan") {
        // The data file is the old one or a whole new one, never a part.
        ExpectOldOrWholeData(slurp(report_dat));
    } else if (name == "tuning") {
        const bool tuned = !tx.sent(1).empty();
        EXPECT_EQ(FaultTest::IsYellowEntry(t.FrequencyCtrl()), !tuned);
    } else if (name == "transmit power") {
        EXPECT_EQ(t.TxOffTicked(), tx.power() == 0);
    }
}

// The transmitter pulled out after each report of each sequence (and before the
// first): the next poll says it is gone, what was not done is said or kept, and a
// transmitter plugged in again works.
TEST_F(FaultTest, UnpluggedAtEveryReportOfEverySequence)
{
    for (const Sequence& s : kSequences) {
        const size_t length = RunWith(s, -1, nullptr).size();
        ASSERT_GT(length, 0u) << s.name;
        const int first = s.run == &Validation ? 1 : 0;
        for (int n = first; n <= static_cast<int>(length); ++n) {
            SCOPED_TRACE(std::string(s.name) + ", unplugged after report " + std::to_string(n));
            TransmitterModel* tx = nullptr;
            RunWith(s, n, [&](int number) {
                tx = bus.transmitter(number >= 0 ? number : 0);
                bus.unplug_all();
            });
            ASSERT_NE(tx, nullptr);
            frame->CheckDevice();
            frame->CheckPowerScan();
            EXPECT_EQ(MainFramePeek::DeviceState(*frame), -1);
            EXPECT_TRUE(Status().StartsWith("Waiting for device connection...")) << Status();
            EXPECT_FALSE(Frequency()->IsEnabled());
            EXPECT_EQ(MainFramePeek::PowerScanRunning(*frame), 0);
            ExpectNothingLost(*this, s, *tx);
            // A scan that had started and found no end is named as interrupted.
            if (std::string(s.name) == "power scan" && n > 0 && slurp(report_dat) == kOldData) {
                EXPECT_EQ(MainFramePeek::PowerScanLabel(*frame)->GetLabel(), "interrupted");
            }

            Plug(Firmware(1, 0));
            frame->CheckDevice();
            frame->CheckDevice();
            EXPECT_EQ(MainFramePeek::DeviceState(*frame), 1) << Status();
            EXPECT_EQ(MainFramePeek::FirmwareOk(*frame), 1);
        }
    }
}

// Each report of each sequence refused in turn, on all three tries, with the
// transmitter still there: the user is told, nothing counts as done that was not, and
// the window goes on working.
TEST_F(FaultTest, EveryReportRefusedInTurn)
{
    for (const Sequence& s : kSequences) {
        const std::vector<ReportRecord> clean = RunWith(s, -1, nullptr);
        for (size_t i = 0; i < clean.size(); ++i) {
            const ReportRecord& target = clean[i];
            const int id = target.bytes.at(0);
            SCOPED_TRACE(std::string(s.name) + ", report " + std::to_string(i + 1) + " (id " +
                         std::to_string(id) + ") refused");
            DialogCatcher dialogs;
            TransmitterModel* tx = nullptr;
            auto refuse = [&](int number) {
                tx = bus.transmitter(number);
                if (!tx)
                    tx = bus.transmitter(0);
                RefuseEveryTry(*tx, target);
            };
            RunWith(s, static_cast<int>(i), refuse);
            ASSERT_NE(tx, nullptr);
            const auto expected = s.refused.find(id);
            ASSERT_NE(expected, s.refused.end()) << "no expectation for report " << id;
            if (expected->second) {
                EXPECT_TRUE(Status().StartsWith(expected->second)) << Status();
            } else if (id == 10) {
                // A transmitter that answers no version at all is the firmware error.
                ASSERT_EQ(dialogs.captions.size(), 1u);
                EXPECT_EQ(dialogs.captions[0], "TAVRIN firmware version error");
            }
            EXPECT_FALSE(Status().Contains("completed")) << Status();
            ExpectNothingLost(*this, s, *tx);
            if (std::string(s.name) == "power scan") {
                EXPECT_NE(MainFramePeek::PowerScanLabel(*frame)->GetLabel(), "interrupted");
            }

            // The next polls bring the transmitter back (or keep it) in working order,
            // unless it gave no version at all.
            tx->clear_failures();
            frame->CheckDevice();
            frame->CheckDevice();
            EXPECT_EQ(MainFramePeek::DeviceState(*frame), 1) << Status();
            EXPECT_EQ(MainFramePeek::PowerScanRunning(*frame), 0);
            if (id != 10) {
                EXPECT_TRUE(Frequency()->IsEnabled());
                EXPECT_TRUE(dialogs.messages.empty());
            }
        }
    }
}

// A transmitter pulled out while its version is being read is gone, not too old: the
// firmware error would keep every control off until the program is started again.
TEST_F(FaultTest, UnpluggedWhileTheVersionIsReadIsNoFirmwareError)
{
    DialogCatcher dialogs;
    Open();
    TransmitterModel& tx = Plug(Firmware(1, 0));
    frame->CheckDevice();
    tx.fail_get(10, 3);
    int refused = 0;
    bus.after_exchange = [&](int, const ReportRecord& record) {
        if (!record.ok && ++refused == 3)
            bus.unplug_all();
    };
    frame->CheckDevice();
    bus.after_exchange = nullptr;
    EXPECT_TRUE(dialogs.captions.empty());
    EXPECT_EQ(MainFramePeek::FirmwareOk(*frame), 1);
    EXPECT_EQ(log.Count("tavrin: TAVRIN firmware compatibility check failed"), 0);
    frame->CheckDevice();
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), -1);
    EXPECT_EQ(Status(), "Waiting for device connection...");

    PlugAndValidate(Firmware(1, 0));
    EXPECT_TRUE(frame->FindWindow(ID_POWER_SCAN_START)->IsEnabled());
}

// A transmitter that never stops being busy stays unvalidated, with its controls off,
// and the window keeps polling without harm.
TEST_F(FaultTest, BusyForEverKeepsTheControlsOffAndThePollGoingOn)
{
    Open();
    TransmitterConfig config = Firmware(1, 0);
    config.busy_after_plug_ms = UINT64_MAX / 2;
    Plug(config);
    for (int poll = 0; poll < 6; ++poll) {
        clock.advance(1000);
        frame->CheckDevice();
        frame->CheckPowerScan();
    }
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), 0);
    EXPECT_EQ(Status(), "Device connected: firmware version 1.0");
    EXPECT_FALSE(Frequency()->IsEnabled());
    EXPECT_FALSE(frame->FindWindow(ID_POWER_SCAN_START)->IsEnabled());
    EXPECT_EQ(log.Count("tavrin: Device firmware 1.0"), 5);
}

// Another instance of the tool holds the transmitter: this one says so in plain words
// once, and takes the transmitter as soon as the other lets it go.
TEST_F(FaultTest, TransmitterHeldByAnotherInstanceIsNamedAndTakenWhenFree)
{
    Open();
    const int number = bus.plug_transmitter(Firmware(1, 0));
    bus.hold_by_other(number, true);
    for (int poll = 0; poll < 3; ++poll)
        frame->CheckDevice();
    const std::string said = "Transmitter at " + bus.path(number) + " is in use by another program";
    EXPECT_EQ(Status(), said);
    EXPECT_EQ(log.Count("tavrin: " + said), 1);
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), -1);

    bus.hold_by_other(number, false);
    frame->CheckDevice();
    frame->CheckDevice();
    EXPECT_EQ(MainFramePeek::DeviceState(*frame), 1) << Status();
}

// The data file's place cannot take it: its directory is a file, the disk is full, or
// the file may not grow. The scan's result is still shown and tuned, the user is told,
// and an earlier data file is kept whole.
TEST_F(FaultTest, DataFileThatCannotBeWrittenIsToldAndTheOldOneKept)
{
    struct Case {
        const char* name;
        std::string path;
        bool limitFileSize;
    };
    std::ofstream(scratch.file("not-a-directory")) << "x";
    const Case cases[] = {
        {"directory is a file", scratch.file("not-a-directory/tavrin-pwr.dat"), false},
        {"disk full", "/dev/full", false},
        {"file size limit", scratch.file("tavrin-pwr.dat"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransmitterModel& tx = Fresh();
        report_dat = c.path;
        Click(ID_POWER_SCAN_START);
        clock.advance(30000);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        sighandler_t savedSignal = ::signal(SIGXFSZ, SIG_IGN);
        if (c.limitFileSize) {
            rlimit small = saved;
            small.rlim_cur = 512;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        frame->CheckPowerScan();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, savedSignal);

        EXPECT_TRUE(Status().StartsWith("PowerScan completed. The data file was not saved: "))
            << Status();
        EXPECT_EQ(MainFramePeek::PowerScanLabel(*frame)->GetLabel(), "102.80 MHz");
        FireFrequencyTimer();
        ASSERT_FALSE(tx.sent(1).empty());
        EXPECT_EQ(tx.freq(), 10280);
        if (c.limitFileSize) {
            EXPECT_EQ(slurp(c.path), kOldData);
            int leftovers = 0;
            for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
                leftovers += entry.path().filename().string().rfind(".tavrin-pwr-", 0) == 0;
            EXPECT_EQ(leftovers, 0) << "a half-written temporary file was left";
        }
        report_dat = scratch.file("tavrin-pwr.dat");
    }
}

// gnuplot is missing, crashes, or hangs: the user is told, Report comes back when
// gnuplot is gone, and a hung one never blocks the window.
TEST_F(FaultTest, GnuplotMissingCrashingOrHangingIsToldAndNeverBlocks)
{
    const std::string crash = scratch.file("gnuplot-crash");
    std::ofstream(crash) << "#!/bin/sh\nkill -SEGV $$\n";
    const std::string hang = scratch.file("gnuplot-hang");
    std::ofstream(hang) << "#!/bin/sh\nexec sleep 600\n";
    ::chmod(crash.c_str(), 0755);
    ::chmod(hang.c_str(), 0755);
    Fresh();
    auto reportEnabled = [&] { return frame->FindWindow(ID_POWER_SCAN_REPORT)->IsEnabled(); };

    report_argv = {scratch.file("no-such-gnuplot"), scratch.file("tavrin-pwr.conf")};
    Click(ID_POWER_SCAN_REPORT);
    EXPECT_EQ(Status(), "Power Scan report launch failed: gnuplot not found (install the gnuplot package)");
    EXPECT_TRUE(reportEnabled());

    report_argv = {crash, scratch.file("tavrin-pwr.conf")};
    Click(ID_POWER_SCAN_REPORT);
    ASSERT_TRUE(gui::WaitFor([&] { return MainFramePeek::ReportProcess(*frame) == nullptr; }, 10000));
    EXPECT_TRUE(Status().StartsWith("Power Scan report: gnuplot ended with an error")) << Status();
    EXPECT_TRUE(reportEnabled());

    report_argv = {hang, scratch.file("tavrin-pwr.conf")};
    Click(ID_POWER_SCAN_REPORT);
    wxProcess* hung = MainFramePeek::ReportProcess(*frame);
    ASSERT_NE(hung, nullptr);
    const long pid = hung->GetPid();
    // The window goes on: the monitor polls and a tuning goes through.
    TransmitterModel& tx = *bus.transmitter(0);
    Frequency()->SetValue(95.0);
    frame->SetFrequency();
    FireFrequencyTimer();
    EXPECT_EQ(tx.freq(), 9500);
    Click(ID_POWER_SCAN_REPORT);
    EXPECT_EQ(Status(), "A PowerScan report window is already active");
    // Closing the window leaves the hung gnuplot to itself; end it here.
    CloseWindow();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    gui::WaitFor([] { return false; }, 200);
    EXPECT_EQ(log.Count("tavrin: Power Scan Report: end"), 1);
}

// Without a session bus the title timer finds no title and costs nothing noticeable;
// the typed RDS text is left alone.
TEST_F(FaultTest, NoSessionBusLeavesTheRdsTextAlone)
{
    EnvSetting noBus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + scratch.file("no-bus")).c_str());
    mpris_disconnect();
    TransmitterModel& tx = Fresh();
    MainFramePeek::WinampTitle(*frame)->SetValue(true);
    RdsText()->SetValue("TYPED");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_RDS_TEXT);
    frame->ProcessWindowEvent(enter);
    for (int tick = 0; tick < 3; ++tick) {
        const auto start = std::chrono::steady_clock::now();
        wxTimer timer;
        wxTimerEvent event(timer);
        frame->OnCheckTitleTimer(event);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    EXPECT_EQ(RdsTextValue(), "TYPED");
    EXPECT_EQ(tx.rds_text(), "TYPED   ");
    mpris_disconnect();
}

}  // namespace
