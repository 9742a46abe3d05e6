// The window's RDS entry, power scan, plot report and About text against the emulated
// transmitter: what the radio shows, what the user is told, and what is written.
#include "window_fixture.h"

#include <sys/stat.h>
#include <wx/clipbrd.h>

#include "report.h"

#ifdef _WIN32
#include <filesystem>
#include <system_error>
#endif

namespace {

using tavrin_emu::TransmitterConfig;

void TypeInto(wxTextCtrl* entry, const wxString& text)
{
    entry->SetValue(text);  // a text-changed event, as typing gives
}

void PressEnter(MainFrame* frame)
{
    wxCommandEvent event(wxEVT_TEXT_ENTER, ID_RDS_TEXT);
    frame->ProcessWindowEvent(event);
}

class RdsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        Open();
        tx = &PlugAndValidate();
        // The title source is not under test here.
        MainFramePeek::WinampTitle(*frame)->SetValue(false);
    }
    tavrin_emu::TransmitterModel* tx = nullptr;
};

TEST_F(RdsTest, EntryTurnsYellowUntilSentAndEnterOrSendSendsIt)
{
    TypeInto(RdsText(), "HELLO WORLD");
    EXPECT_TRUE(IsYellow(RdsText()));
    PressEnter(frame);
    EXPECT_TRUE(IsWhite(RdsText()));
    EXPECT_EQ(tx->rds_text(), "HELLO   WORLD   ");
    EXPECT_EQ(log.Count("tavrin: RDS Entry: 'HELLO WORLD'"), 1);

    TypeInto(RdsText(), "HELLO WORLDS");
    EXPECT_TRUE(IsYellow(RdsText()));
    TypeInto(RdsText(), "HELLO WORLD");
    EXPECT_TRUE(IsWhite(RdsText()));

    // The box is read at each send.
    MainFramePeek::WrapWords(*frame)->SetValue(false);
    TypeInto(RdsText(), "NOW PLAYING: THE ARTIST");
    Click(ID_RDS_SEND);
    EXPECT_EQ(tx->rds_text(), "NOW PLAYING: THE ARTIST");
    EXPECT_TRUE(IsWhite(RdsText()));
    EXPECT_EQ(MainFramePeek::RdsSent(*frame), "NOW PLAYING: THE ARTIST");
}

// Where the radio shows the text otherwise, the entry's tooltip says how it is sent;
// the radio then shows just that.
TEST_F(RdsTest, TheTooltipShowsTheTextAsSentWhereTheRadioShowsItOtherwise)
{
    const wxString ellipsis = wxString::FromUTF8("\u2026");
    const struct {
        wxString typed;
        wxString tooltip;
    } cases[] = {
        {"HELLO WORLD", ""},
        // Accents typed as marks look the same composed.
        {wxString::FromUTF8("Caf\u00E9 Beyonce\u0301"), ""},
        {wxString::FromUTF8("\u00C5 Dvo\u0159\u00E1k \u0141\u00F3d\u017A\u2026"),
         wxString::FromUTF8("sent as: \u00C5 Dvor\u00E1k L\u00F3dz...")},
        {wxString::FromUTF8("bell\u200Bevil \u03A9"), "sent as: bellevil ?"},
        // The ellipsis makes 98 of 96: the radio gets the first 96.
        {wxString(95, 'A') + ellipsis, "sent as: " + wxString(95, 'A') + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.utf8_str());
        TypeInto(RdsText(), c.typed);
        EXPECT_EQ(RdsText()->GetToolTipText(), c.tooltip);
    }
    MainFramePeek::WrapWords(*frame)->SetValue(false);
    TypeInto(RdsText(), wxString::FromUTF8("Dvo\u0159\u00E1k \u0153uvre\u2026"));
    PressEnter(frame);
    EXPECT_EQ(tx->rds_text(), "Dvor\xE1k oeuvre...");
    EXPECT_TRUE(IsWhite(RdsText()));
    EXPECT_EQ(RdsText()->GetToolTipText(), wxString::FromUTF8("sent as: Dvor\u00E1k oeuvre..."));
}

// A pasted text takes what room is left of the 96 characters, and a pasted tab or
// line break is a space: it must not reach the radio or split the log's line.
TEST_F(RdsTest, PastesAreCutToTheRoomLeftAndControlCharactersBecomeSpaces)
{
    struct Case {
        const char* name;
        wxString before;
        long from, to;  // the selection that the paste replaces
        wxString pasted;
        wxString after;
    };
    const wxString long97(97, 'x');
    const Case cases[] = {
        {"97 into nothing", "", 0, 0, long97, wxString(96, 'x')},
        {"into the middle", "AB", 1, 1, long97, "A" + wxString(94, 'x') + "B"},
        {"over a selection", "ABCD", 1, 3, "12345", "A12345D"},
        // (Windows' clipboard keeps line breaks as CR LF, and gives each back as one.)
        {"lines and tabs", "", 0, 0, "ONE\rTWO\tTHREE\n", "ONE TWO THREE "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RdsText()->ChangeValue(c.before);
        RdsText()->SetSelection(c.from, c.to);
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTheClipboard->SetData(new wxTextDataObject(c.pasted));
        wxTheClipboard->Close();
        RdsText()->Paste();
        gui::ProcessEvents();
        EXPECT_EQ(RdsText()->GetValue(), c.after);
    }
    // Typed (or put there any other way) control characters go too.
    RdsText()->SetValue("A\tB\nC");
    EXPECT_EQ(RdsText()->GetValue(), "A B C");
    PressEnter(frame);
    EXPECT_EQ(log.Count("tavrin: RDS Entry: 'A B C'"), 1);
}

// The entry holds Unicode; the radio gets ISO-8859-1, typographic punctuation in its
// plain form, '?' for the rest, and accented letters are letters to the word wrap.
TEST_F(RdsTest, AccentedTextReachesTheRadioInLatin1)
{
    struct Case {
        const char* name;
        const char* typed;  // UTF-8
        bool wrap;
        std::string shown;  // ISO-8859-1
    };
    const Case cases[] = {
        {"wrapped", "Sigur R\xC3\xB3s \xE2\x80\x93 Hopp\xC3\xADpolla", true,
         "Sigur   R\xF3s -   Hopp\xEDpolla      "},
        {"raw", "Sigur R\xC3\xB3s \xE2\x80\x93 Hopp\xC3\xADpolla", false,
         "Sigur R\xF3s - Hopp\xEDpolla"},
        {"quotes, ellipsis, euro", "Don\xE2\x80\x99t Stop \xE2\x80\x9CMe\xE2\x80\x9D\xE2\x80\xA6 \xE2\x82\xAC" "5", false,
         "Don't Stop \"Me\"... ?5"},
        {"umlauts wrapped", "\xC3\x84rger \xC3\xBC" "ber \xC3\x96l", true,
         "\xC4rger   \xFC" "ber \xD6l "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainFramePeek::WrapWords(*frame)->SetValue(c.wrap);
        const std::string logged = std::string("tavrin: RDS Entry: '") + c.typed + "'";
        const int before = log.Count(logged);
        TypeInto(RdsText(), wxString::FromUTF8(c.typed));
        PressEnter(frame);
        EXPECT_EQ(tx->rds_text(), c.shown);
        EXPECT_TRUE(IsWhite(RdsText()));
        EXPECT_EQ(log.Count(logged), before + 1);
    }
}

// ---------------------------------------------------------------------------
// Power scan

class ScanTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        report_dat = scratch.file("tavrin-pwr.dat");
        Open();
    }
    tavrin_emu::TransmitterModel& Validated(TransmitterConfig config = Firmware(1, 0))
    {
        return PlugAndValidate(config);
    }
    // Lets the emulated scan finish without waiting for it.
    void RunOutTheScan() { clock.advance(30000); }
    bool DeviceControlsEnabled() const
    {
        return Frequency()->IsEnabled() && frame->FindWindow(ID_POWER_SCAN_START)->IsEnabled() &&
               RdsText()->IsEnabled();
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    ScratchDir scratch;
};

TEST_F(ScanTest, FullScanThroughTheTimersShowsProgressSavesTunesAndGivesTheControlsBack)
{
    tavrin_emu::TransmitterModel& tx = Validated();
    Click(ID_POWER_SCAN_START);
    EXPECT_EQ(tx.sent(5).size(), 1u);
    EXPECT_EQ(Status(), "Power Scan...");
    EXPECT_TRUE(MainFramePeek::Gauge(*frame)->IsShown());
    EXPECT_FALSE(DeviceControlsEnabled());
    EXPECT_FALSE(frame->FindWindow(ID_POWER_SCAN_REPORT)->IsEnabled());
    EXPECT_FALSE(MainFramePeek::TitleTimer(*frame)->IsRunning());

    // The emulated transmitter measures as its clock goes; a second of the device timer
    // is a little over a second of the scan here.
    int gaugeSeen = 0;
    const bool done = gui::WaitFor(
        [&] {
            clock.advance(40);
            gaugeSeen = std::max(gaugeSeen, MainFramePeek::Gauge(*frame)->GetValue());
            return Status() == "PowerScan completed.";
        },
        15000);
    ASSERT_TRUE(done) << Status();
    EXPECT_GT(gaugeSeen, 0);
    EXPECT_LE(gaugeSeen, 2050);
    EXPECT_EQ(MainFramePeek::PowerScanLabel(*frame)->GetLabel(), "102.80 MHz");
    EXPECT_FALSE(MainFramePeek::Gauge(*frame)->IsShown());
    EXPECT_TRUE(DeviceControlsEnabled());
    EXPECT_TRUE(IsYellow(Frequency()));
    EXPECT_EQ(ShownFrequency(), "102.80");
    EXPECT_TRUE(Exists(report_dat));

    ASSERT_TRUE(gui::WaitFor([&] { return !tx.sent(1).empty(); }, 2500));
    EXPECT_EQ(tx.sent(1).back(), (std::vector<uint8_t>{1, 10280 >> 8, 10280 & 0xFF}));
    EXPECT_TRUE(IsWhite(Frequency()));
    EXPECT_EQ(log.Count("tavrin: Power Scan Start"), 1);
}

// Progress values from the device put the gauge where they say, and never past it.
TEST_F(ScanTest, GaugeFollowsTheProgressValue)
{
    struct Case {
        uint16_t progress;  // 10 kHz
        int gauge;
    };
    // 93.20 is 93.1999969 as a float: one channel less.
    const Case cases[] = {{9325, 575}, {8750, 0}, {10800, 2050}, {9320, 569}, {60000, 2050},
                          {100, 0}};
    tavrin_emu::TransmitterModel& tx = Validated();
    Click(ID_POWER_SCAN_START);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        tx.script_progress({c.progress});
        frame->CheckPowerScan();
        EXPECT_EQ(MainFramePeek::Gauge(*frame)->GetValue(), c.gauge);
    }
}

// Every way a scan can fail leaves a usable window that says what happened, and
// nothing is tuned to a result that does not exist.
TEST_F(ScanTest, FailuresAreToldAndNeverTuned)
{
    struct Case {
        const char* name;
        std::function<void(tavrin_emu::TransmitterModel&, tavrin_emu::EmulatedBus&)> fault;
        const char* status;  // the start of the status line
        const char* label;
    };
    const Case cases[] = {
        {"progress unreadable",
         [](tavrin_emu::TransmitterModel& tx, tavrin_emu::EmulatedBus&) { tx.fail_get(6); },
         "Power Scan failed: the progress could not be read", ""},
        {"readout fails",
         [this](tavrin_emu::TransmitterModel& tx, tavrin_emu::EmulatedBus&) {
             RunOutTheScan();
             tx.fail_get(7);
         },
         "Power Scan failed", "no result"},
        {"unplugged",
         [](tavrin_emu::TransmitterModel&, tavrin_emu::EmulatedBus& b) { b.unplug_all(); },
         "Waiting for device connection... (the power scan was interrupted by unplugging)",
         "interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavrin_emu::TransmitterModel& tx = Validated();
        Click(ID_POWER_SCAN_START);
        c.fault(tx, bus);
        frame->CheckDevice();  // one tick of the device timer
        frame->CheckPowerScan();
        EXPECT_TRUE(Status().StartsWith(c.status)) << Status();
        EXPECT_EQ(MainFramePeek::PowerScanLabel(*frame)->GetLabel(), c.label);
        EXPECT_EQ(MainFramePeek::PowerScanRunning(*frame), 0);
        EXPECT_FALSE(MainFramePeek::Gauge(*frame)->IsShown());
        EXPECT_FALSE(Status().Contains("completed"));
        EXPECT_TRUE(tx.sent(1).empty());
        EXPECT_TRUE(IsWhite(Frequency()));
        if (bus.transmitter(0)) {
            EXPECT_TRUE(DeviceControlsEnabled());
        }
        CloseWindow();
        bus.unplug_all();
        Open();
    }
}

TEST_F(ScanTest, NoUsableChannelIsToldAndTheMeasurementsAreStillSaved)
{
    TransmitterConfig config = Firmware(1, 0);
    config.spectrum.fill(255);
    tavrin_emu::TransmitterModel& tx = Validated(config);
    Click(ID_POWER_SCAN_START);
    RunOutTheScan();
    frame->CheckPowerScan();
    EXPECT_EQ(Status(), "Power Scan found no usable channel: no level below 255");
    EXPECT_EQ(MainFramePeek::PowerScanLabel(*frame)->GetLabel(), "no result");
    EXPECT_TRUE(Exists(report_dat));
    gui::WaitFor([] { return false; }, 1300);
    EXPECT_TRUE(tx.sent(1).empty());
}

TEST_F(ScanTest, StartRefusedByTheTransmitterIsToldAtOnce)
{
    tavrin_emu::TransmitterModel& tx = Validated();
    tx.fail_set(5);
    Click(ID_POWER_SCAN_START);
    EXPECT_TRUE(Status().StartsWith("Power Scan could not be started: ")) << Status();
    EXPECT_EQ(MainFramePeek::PowerScanRunning(*frame), 0);
    EXPECT_FALSE(MainFramePeek::Gauge(*frame)->IsShown());
    EXPECT_TRUE(DeviceControlsEnabled());
}

TEST_F(ScanTest, UnwritableDataFileIsToldButTheResultIsStillTuned)
{
    report_dat = scratch.file("missing-directory/tavrin-pwr.dat");
    tavrin_emu::TransmitterModel& tx = Validated();
    Click(ID_POWER_SCAN_START);
    RunOutTheScan();
    frame->CheckPowerScan();
    EXPECT_TRUE(Status().StartsWith("PowerScan completed. The data file was not saved: ")) << Status();
    EXPECT_EQ(MainFramePeek::PowerScanLabel(*frame)->GetLabel(), "102.80 MHz");
    ASSERT_TRUE(gui::WaitFor([&] { return !tx.sent(1).empty(); }, 2500));
}

// ---------------------------------------------------------------------------
// The plot report

// How each case has its plot drawn: by the real gnuplot on Linux, into a PNG instead of a
// window; on Windows by a stand-in for gnuplot.exe (fake_gnuplot.cpp) that its
// environment tells what to do.
#ifdef _WIN32
// The stand-in copied to where a Windows path names it, as the window names programs.
std::string GnuplotPath(const ScratchDir& scratch)
{
    const std::string path = scratch.file("wgnuplot.exe");
    std::error_code error;
    std::filesystem::copy_file(TAVRIN_FAKE_GNUPLOT, path,
                               std::filesystem::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << "cannot copy gnuplot's stand-in: " << error.message();
    return error ? "" : path;
}

void SetStandIn(const char* mode, const char* pauseMs, const std::string& png = "")
{
    wxSetEnv("TAVRIN_FAKE_MODE", mode);
    wxSetEnv("TAVRIN_FAKE_PAUSE_MS", pauseMs);
    wxSetEnv("TAVRIN_FAKE_PNG", png);
}

std::vector<std::string> PlotInto(const std::string& gnuplot, const std::string& png,
                                  const std::string& script, const std::string&)
{
    SetStandIn("draw", "0", png);
    return {gnuplot, script};
}

std::vector<std::string> FailAfterASecond(const std::string& gnuplot)
{
    SetStandIn("fail", "1000");
    return {gnuplot};
}

std::vector<std::string> RunASecond(const std::string& gnuplot)
{
    SetStandIn("draw", "1000");
    return {gnuplot};
}

void ForgetStandIn()
{
    for (const char* name : {"TAVRIN_FAKE_MODE", "TAVRIN_FAKE_PAUSE_MS", "TAVRIN_FAKE_PNG"})
        wxUnsetEnv(name);
}

constexpr off_t kPlotMinBytes = 8;  // the stand-in's PNG signature
#else
std::string GnuplotPath(const ScratchDir&)
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/gnuplot";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

std::vector<std::string> PlotInto(const std::string& gnuplot, const std::string& png,
                                  const std::string& script, const std::string& dat)
{
    return {gnuplot, "-e",
            "set terminal png; set output " + report_gnuplot_quote(png) +
                "; dat=" + report_gnuplot_quote(dat),
            script};
}

std::vector<std::string> FailAfterASecond(const std::string& gnuplot)
{
    return {gnuplot, "-e", "pause 1; exit status 3"};
}

std::vector<std::string> RunASecond(const std::string& gnuplot)
{
    return {gnuplot, "-e", "pause 1"};
}

void ForgetStandIn() {}

constexpr off_t kPlotMinBytes = 1000;  // a real plot
#endif

class ReportTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        saved_argv = report_argv;
        gnuplot = GnuplotPath(scratch);
        if (gnuplot.empty())
            GTEST_SKIP() << "gnuplot is not installed";
        Validated();
    }
    void TearDown() override
    {
        report_argv = saved_argv;
        ForgetStandIn();
        ScanTest::TearDown();
    }
    bool ReportEnabled() const { return frame->FindWindow(ID_POWER_SCAN_REPORT)->IsEnabled(); }

    std::vector<std::string> saved_argv;
    std::string gnuplot;
};

// The plot script drawn into a PNG instead of a window: the same gnuplot, launched
// the same way, ending by itself.
TEST_F(ReportTest, ReportDrawsThePlotAndItsEndEnablesReportAgain)
{
    Click(ID_POWER_SCAN_START);
    RunOutTheScan();
    frame->CheckPowerScan();
    ASSERT_EQ(Status(), "PowerScan completed.");

    const std::string png = scratch.file("plot.png");
    const std::string script = std::string(TAVRIN_SOURCE_DIR) + "/app/tavrin-pwr.gp";
    report_argv = PlotInto(gnuplot, png, script, report_dat);
    Click(ID_POWER_SCAN_REPORT);
    EXPECT_FALSE(ReportEnabled());
    ASSERT_NE(MainFramePeek::ReportProcess(*frame), nullptr);
    ASSERT_TRUE(gui::WaitFor([&] { return MainFramePeek::ReportProcess(*frame) == nullptr; }, 15000));
    EXPECT_TRUE(ReportEnabled());
    EXPECT_EQ(log.Count("tavrin: Power Scan Report: launch"), 1);
    EXPECT_EQ(log.Count("tavrin: Power Scan Report: end"), 1);
    struct stat st;
    ASSERT_EQ(::stat(png.c_str(), &st), 0);
    EXPECT_GE(st.st_size, kPlotMinBytes);
}

TEST_F(ReportTest, OneReportAtATimeAndAFailedPlotIsTold)
{
    report_argv = FailAfterASecond(gnuplot);
    Click(ID_POWER_SCAN_REPORT);
    ASSERT_NE(MainFramePeek::ReportProcess(*frame), nullptr);
    EXPECT_FALSE(ReportEnabled());
    Click(ID_POWER_SCAN_REPORT);
    EXPECT_EQ(Status(), "A PowerScan report window is already active");
    ASSERT_TRUE(gui::WaitFor([&] { return MainFramePeek::ReportProcess(*frame) == nullptr; }, 15000));
    EXPECT_TRUE(Status().StartsWith("Power Scan report: gnuplot ended with an error")) << Status();
    EXPECT_TRUE(ReportEnabled());
}

TEST_F(ReportTest, MissingGnuplotIsToldAndReportStaysUsable)
{
    report_argv = {"gnuplot", scratch.file("tavrin-pwr.conf")};
    Click(ID_POWER_SCAN_REPORT);
    EXPECT_EQ(MainFramePeek::ReportProcess(*frame), nullptr);
    EXPECT_TRUE(Status().StartsWith("Power Scan report launch failed")) << Status();
    EXPECT_TRUE(ReportEnabled());
}

#ifndef _WIN32
// On a Wayland desktop without X, a gnuplot that cannot draw there says so at once
// instead of leaving Report greyed while it waits for a display.
TEST_F(ReportTest, AGnuplotThatCannotShowThePlotIsToldAtOnce)
{
    report_argv = report_window_argv({gnuplot, scratch.file("tavrin-pwr.conf")}, nullptr,
                                     "wayland-0", "nosuchterminal");
    Click(ID_POWER_SCAN_REPORT);
    ASSERT_TRUE(
        gui::WaitFor([&] { return MainFramePeek::ReportProcess(*frame) == nullptr; }, 5000));
    EXPECT_TRUE(Status().StartsWith("Power Scan report: gnuplot cannot draw a window")) << Status();
    EXPECT_TRUE(ReportEnabled());
}

TEST_F(ReportTest, WithoutADisplayReportSaysSo)
{
    report_argv = {gnuplot, scratch.file("tavrin-pwr.conf")};
    const wxString x = wxGetenv("DISPLAY");
    wxUnsetEnv("DISPLAY");
    Click(ID_POWER_SCAN_REPORT);
    wxSetEnv("DISPLAY", x);
    EXPECT_EQ(MainFramePeek::ReportProcess(*frame), nullptr);
    EXPECT_TRUE(Status().StartsWith("Power Scan report: no desktop to show the plot on"))
        << Status();
    EXPECT_TRUE(ReportEnabled());
}
#endif

// gnuplot outlives the window; its end must not reach the destroyed frame.
TEST_F(ReportTest, ClosingTheWindowLeavesARunningPlotAlone)
{
    report_argv = RunASecond(gnuplot);
    Click(ID_POWER_SCAN_REPORT);
    ASSERT_NE(MainFramePeek::ReportProcess(*frame), nullptr);
    CloseWindow();
    gui::WaitFor([] { return false; }, 1800);
    EXPECT_EQ(log.Count("tavrin: Power Scan Report: end"), 0);
}

// ---------------------------------------------------------------------------
// About

TEST_F(WindowTest, AboutTextNamesTheDeviceOnlyWhenItIsKnown)
{
    Open();
    const wxString none = frame->AboutText();
    EXPECT_TRUE(none.Contains("\tHW: device not plugged\n\tFW: device not plugged\n")) << none;

    TransmitterConfig config;  // busy at first, so its versions are read but it is not validated
    config.busy_after_plug_ms = 0;
    config.versions = {0, 7, 2, '1', '0', 0x0A, 0x0B, '2', '3'};
    Plug(config);
    frame->CheckDevice();
    EXPECT_TRUE(frame->AboutText().Contains("\tHW: unknown\n\tFW: unknown\n"));
    frame->CheckDevice();

    const wxString text = frame->AboutText();
    wxArrayString lines = wxSplit(text, '\n', 0);
    ASSERT_EQ(lines.size(), 12u) << text;
    EXPECT_EQ(lines[0], "Tavrin USB FM transmitter");
    EXPECT_FALSE(lines[1].empty());
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Tavrin USB Device:");
    EXPECT_EQ(lines[4], "\tHW: 2/1.0/0A0B/2.3");
    EXPECT_EQ(lines[5], "\tFW: 0.7");
    EXPECT_EQ(lines[6], "Tavrin Control Tool:");
    EXPECT_EQ(lines[7], "\tSW: 0.9 (rev 154, Mar 17 2009 14:17:26)");
    EXPECT_EQ(lines[8], "\tOS: " + wxGetOsDescription());
    EXPECT_EQ(lines[9], "PowerScan Report:");
    EXPECT_TRUE(lines[10].StartsWith("\tgnuplot 4.2 - ")) << lines[10];
    EXPECT_EQ(lines[11], "");
}

TEST_F(WindowTest, AboutTextKeepsControlBytesOfTheVersionRecordOutOfTheText)
{
    Open();
    TransmitterConfig config = Idle();
    config.versions = {0, 9, 2, 0, '\n', 0xFF, 0x01, 0x7F, 'x'};
    PlugAndValidate(config);
    EXPECT_TRUE(frame->AboutText().Contains("\tHW: 2/?.?/FF01/?.x\n")) << frame->AboutText();
}

} // namespace
