// The tool's window. MyApp brings the library, the report files and the window up
// and down in a fixed order; MainFrame lays out the controls, polls the transmitter
// once a second and turns every user action into a library call.
#include "gui.h"

#include <wx/clipbrd.h>
#include <wx/generic/msgdlgg.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "accessibility.h"
#include "floatspin.h"
#include "i18n.h"
#include "images.h"
#include "log.h"
#include "report.h"
#include "single_window.h"
#include "tavrin_devices.h"
#include "text.h"
#include "title.h"

const char kToolVersion[] = "0.9 (rev 154, Mar 17 2009 14:17:26)";
const char kProjectAddress[] = "https://tavrin.invalid/";

namespace {

// GTK's own title bar (Wayland, GNOME) offers a resize and a maximise that ignore the
// size limits, so there the frame has neither. Windows honours the limits.
#ifdef __WXGTK__
constexpr long kFrameStyle = wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX);
#else
constexpr long kFrameStyle = wxDEFAULT_FRAME_STYLE;
#endif

const wxColour kPendingColour(255, 255, 0);
const wxColour kSentColour(255, 255, 255);
// Dark text on both, whatever the theme's own text colour: a dark theme's light text
// would vanish on them.
const wxColour kEntryTextColour(0, 0, 0);
constexpr int kPollMs = 1000;
constexpr uint8_t kPowerOn = 115;
constexpr uint8_t kPowerOff = 0;

// Marked here, translated where it is shown.
const char kFirmwareMessage[] = wxTRANSLATE(
    "A Tavrin device is present, but its firmware version\n"
    "is too old and not supported by this control software.\n\n"
    "Please use an older Tavrin control software version\n"
    "that is compatible with your Tavrin device.\n"
    "Tavrin control software can be downloaded from the web site\n");

// A picture compiled into the program, or an invalid bitmap (logged) when it does not
// decode.
wxBitmap DecodePicture(const unsigned char* data, unsigned int length, const char* what)
{
    wxMemoryInputStream stream(data, length);
    wxImage image(stream, wxBITMAP_TYPE_PNG);
    if (!image.IsOk()) {
        log_line("%s: Image initialization error\n", what);
        return wxBitmap();
    }
    image.SetMask(true);
    return wxBitmap(image, -1);
}

// A byte of the version record shown as a character; a device that sends a control
// byte there must not cut the text short.
char PrintableOr(char c)
{
    return c >= 0x20 && c < 0x7f ? c : '?';
}

// A labelled box at the foot of the column, holding a grid of two columns that the
// group fills row by row.
wxFlexGridSizer* AddBoxedGrid(wxPanel* panel, wxSizer* column, const wxString& label, int rows)
{
    wxStaticBoxSizer* box =
        new wxStaticBoxSizer(new wxStaticBox(panel, wxID_ANY, label), wxHORIZONTAL);
    column->Add(box, 0, wxEXPAND | wxBOTTOM, 5);
    wxFlexGridSizer* grid = new wxFlexGridSizer(rows, 2, 5, 5);
    box->Add(grid, 0, wxALL, 5);
    return grid;
}

wxString FromLocal(const std::string& text)
{
    wxString converted(text.c_str(), wxConvUTF8);
    return converted.empty() && !text.empty() ? wxString::From8BitData(text.c_str()) : converted;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up and shutdown

bool MyApp::OnInit()
{
    std::fprintf(stderr, "tavrin: Tavrin GUI tool version %s\n", kToolVersion);
    std::fflush(stderr);
    // No control of ours asks for update-UI or idle events: the toolkit need not offer
    // them to every control at each wake-up.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    // A second window would find the transmitter held by the first: the first comes
    // forward instead.
    if (ClaimDesktopWindow(DesktopName(), [this] { BringToFront(); }) == DesktopClaim::HandedOver) {
        log_line("Brought the window already open on this desktop to the front\n");
        m_handedOver = true;
        return true;
    }
    StartupStep("banner");
    setup_report_conf();
    StartupStep("report files");
    tavrin_init();
    StartupStep("library");
    SetUpTranslations();
    StartupStep("translations");

    MainFrame* frame = new MainFrame(_("Tavrin USB FM transmitter"));
    StartupStep("first device check");
    frame->Show(true);
    const wxSize size = frame->GetSize();
    frame->SetMinSize(size);
    frame->SetMaxSize(size);
    SetTopWindow(frame);
    StartupStep("shown");

    InstallQuitSignals(*this);
    return true;
}

int MyApp::OnRun()
{
    return m_handedOver ? 0 : wxApp::OnRun();
}

int MyApp::OnExit()
{
    log_line("Exit GUI tool\n");
    if (!m_handedOver) {
        tavrin_done();
        mpris_disconnect();
    }
    return 0;
}

void MyApp::BringToFront()
{
    auto* frame = wxDynamicCast(GetTopWindow(), wxTopLevelWindow);
    if (!frame || frame->IsBeingDeleted())
        return;
    log_line("Brought to the front by another start on this desktop\n");
    frame->Iconize(false);
    frame->Show();
    frame->Raise();
}

wxString MyApp::GetAppName()
{
    return "tavrin";
}

// ---------------------------------------------------------------------------
// The main window

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_BUTTON(ID_QUIT, MainFrame::OnQuit)
    EVT_BUTTON(ID_ABOUT, MainFrame::OnAbout)
    EVT_TIMER(ID_CHECK_DEVICE_TIMER, MainFrame::OnCheckDeviceTimer)
    EVT_CHECKBOX(ID_TX_OFF, MainFrame::OnTxOff)
    EVT_SPINCTRL(ID_FREQUENCY, MainFrame::OnFrequency)
    EVT_COMMAND(ID_FREQUENCY, wxEVT_FLOATSPIN_OUT_OF_RANGE, MainFrame::OnFrequencyOutOfRange)
    EVT_TIMER(ID_FREQUENCY_TIMER, MainFrame::OnFrequencyTimer)
    EVT_BUTTON(ID_PRESET1, MainFrame::OnPreset1)
    EVT_BUTTON(ID_PRESET2, MainFrame::OnPreset2)
    EVT_BUTTON(ID_POWER_SCAN_START, MainFrame::OnPowerScanStart)
    EVT_BUTTON(ID_POWER_SCAN_REPORT, MainFrame::OnPowerScanReport)
    EVT_END_PROCESS(ID_POWER_SCAN_REPORT_PROCESS, MainFrame::OnPowerScanReportEnd)
    EVT_BUTTON(ID_RDS_SEND, MainFrame::OnRDSSend)
    EVT_TEXT(ID_RDS_TEXT, MainFrame::OnRDSKey)
    EVT_TEXT_PASTE(ID_RDS_TEXT, MainFrame::OnRDSPaste)
    EVT_TEXT_ENTER(ID_RDS_TEXT, MainFrame::OnRDSEnter)
    EVT_TIMER(ID_CHECK_TITLE_TIMER, MainFrame::OnCheckTitleTimer)
    EVT_MAXIMIZE(MainFrame::OnMaximize)
    EVT_ACTIVATE(MainFrame::OnActivate)
wxEND_EVENT_TABLE()

MainFrame::MainFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, kFrameStyle, "frame")
{
    m_lastTitle.clear();
    m_titleSettleMs = TITLE_SETTLE_MS;
    std::memset(&m_info, 0, sizeof m_info);
    std::memset(&m_versions, 0, sizeof m_versions);
    std::memset(m_rdsSent, 0, sizeof m_rdsSent);
    m_deviceFrequency = 87.5f;

    // Both pictures are PNG: the other formats' handlers are not needed.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    // A status text too long for the fixed width ends in an ellipsis (SetStatusText). No
    // size grip: the window keeps its laid-out size, so a grip would offer a drag that
    // does nothing.
    CreateStatusBar(1, wxFULL_REPAINT_ON_RESIZE | wxSTB_ELLIPSIZE_END, 0, "status_line");
    // Drawn by the toolkit itself, the line has no text of its own for a screen reader:
    // its name is its text (SetStatusText), and it changes with it.
    accessibility::SetRole(GetStatusBar(), accessibility::Role::StatusBar);

    // Both sizes: the desktop takes the one that fits its scale.
    wxIconBundle icons;
    for (const wxBitmap& icon : {DecodePicture(icon_png, icon_png_len, "icon"),
                                 DecodePicture(icon_2x_png, icon_2x_png_len, "icon at scale 2")}) {
        if (!icon.IsOk())
            continue;
        wxIcon frameIcon;
        frameIcon.CopyFromBitmap(icon);
        icons.AddIcon(frameIcon);
    }
    if (!icons.IsEmpty())
        SetIcons(icons);

    wxPanel* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    panel->SetAutoLayout(true);
    wxBoxSizer* top = new wxBoxSizer(wxHORIZONTAL);
    panel->SetSizer(top);

    wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);
    top->Add(left, 1, wxALL, 5);
    // Built in the order the keyboard visits them.
    AddTuningGroup(panel, left);
    AddPowerScanGroup(panel, left);
    AddRdsGroup(panel, left);
    AddSideColumn(panel, top);
    // The keyboard starts at the frequency, the control used most, then reads the
    // window from the top left.
    m_frequency->MoveBeforeInTabOrder(m_txOff);

    top->Fit(panel);
    top->Fit(this);

    const wxAcceleratorEntry keys[] = {
        wxAcceleratorEntry(wxACCEL_CTRL, 'Q', ID_QUIT),
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_F1, ID_ABOUT),
    };
    SetAcceleratorTable(wxAcceleratorTable(WXSIZEOF(keys), keys));

    m_checkDeviceTimer = new wxTimer(this, ID_CHECK_DEVICE_TIMER);
    m_frequencyTimer = new wxTimer(this, ID_FREQUENCY_TIMER);
    m_checkTitleTimer = new wxTimer(this, ID_CHECK_TITLE_TIMER);

    m_firmwareOk = 1;
    m_deviceCount = -1;
    m_deviceState = kNoDevice;
    m_powerScanRunning = 0;

    m_powerScanGauge->Show(false);
    SetSensitivity();
    if (MyApp* app = dynamic_cast<MyApp*>(wxTheApp))
        app->StartupStep("frame");
    CheckDevice();
    m_checkDeviceTimer->Start(kPollMs, wxTIMER_CONTINUOUS);
}

// The frequency entry, TxOff and the two presets.
void MainFrame::AddTuningGroup(wxPanel* panel, wxSizer* column)
{
    wxFlexGridSizer* tuningGrid = AddBoxedGrid(panel, column, _("Tune Frequency"), 3);
    m_txOff = new wxCheckBox(panel, ID_TX_OFF, _("Tx&Off"));
    accessibility::SetDescription(m_txOff, _("Switches the transmit power off"));
    tuningGrid->Add(m_txOff, 0, wxALIGN_CENTER_VERTICAL, 0);
    m_frequency = new FloatSpinCtrl(panel, ID_FREQUENCY, wxEmptyString, wxDefaultPosition,
                                    wxSize(95, -1), 0, 0, 100, 0, 1, -1);
    m_frequency->SetRange(87.5, 108.0);
    m_frequency->SetIncrement(0.05);
    m_frequency->SetFormat("%.2lf");
    m_frequency->SetValue(m_deviceFrequency);
    // A typed 200 must not tune the transmitter to 108.00.
    m_frequency->SetRefuseOutOfRange(true);
    m_frequency->SetAccessibleName(_("Frequency in MHz"));
    tuningGrid->Add(m_frequency, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);

    for (int i = 0; i < 2; ++i) {
        m_presetButton[i] =
            new wxButton(panel, ID_PRESET1 + i, wxString::Format(_("Preset &%d"), i + 1));
        tuningGrid->Add(m_presetButton[i], 0, 0, 0);
        accessibility::SetDescription(
            m_presetButton[i],
            wxString::Format(_("Stores the frequency of the entry as preset %d"), i + 1));
        // Children of the panel: a sizer's windows must be children of its window.
        m_presetLabel[i] =
            new wxStaticText(panel, wxID_ANY, wxString::Format("%.2f", m_deviceFrequency));
        m_presetLabel[i]->SetBackgroundColour(panel->GetBackgroundColour());
        tuningGrid->Add(m_presetLabel[i], 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    }
}

// Start, the progress gauge, Report and the result.
void MainFrame::AddPowerScanGroup(wxPanel* panel, wxSizer* column)
{
    wxFlexGridSizer* scanGrid = AddBoxedGrid(panel, column, _("PowerScan"), 2);
    m_powerScanStart = new wxButton(panel, ID_POWER_SCAN_START, _("&Start"));
    accessibility::SetDescription(m_powerScanStart,
                                  _("Measures the whole band and tunes to the quietest channel"));
    scanGrid->Add(m_powerScanStart, 0, wxALIGN_CENTER_VERTICAL, 0);
    wxBoxSizer* gaugeSizer = new wxBoxSizer(wxHORIZONTAL);
    gaugeSizer->SetMinSize(100, 0);
    m_powerScanGauge = new wxGauge(panel, ID_POWER_SCAN_GAUGE, 2050, wxDefaultPosition,
                                   wxDefaultSize, wxGA_SMOOTH);
    m_powerScanGauge->SetValue(0);
    accessibility::SetName(m_powerScanGauge, _("Power scan progress"));
    gaugeSizer->Add(m_powerScanGauge, 1, 0, 0);
    scanGrid->Add(gaugeSizer, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    m_powerScanReport = new wxButton(panel, ID_POWER_SCAN_REPORT, _("&Report"));
    accessibility::SetDescription(m_powerScanReport,
                                  _("Shows the measurements of the last power scan as a plot"));
    scanGrid->Add(m_powerScanReport, 0, wxALIGN_CENTER_VERTICAL, 0);
    m_powerScanLabel = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    m_powerScanLabel->SetBackgroundColour(panel->GetBackgroundColour());
    // Its text is its name; what the text means is said here.
    accessibility::SetDescription(m_powerScanLabel, _("Quietest channel of the last power scan"));
    scanGrid->Add(m_powerScanLabel, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    m_reportProcess = nullptr;
}

// The text entry with Send, and the title and word-wrap choices.
void MainFrame::AddRdsGroup(wxPanel* panel, wxSizer* column)
{
    wxStaticBoxSizer* rds =
        new wxStaticBoxSizer(new wxStaticBox(panel, wxID_ANY, "RDS"), wxVERTICAL);
    column->Add(rds, 0, wxEXPAND, 0);
    wxBoxSizer* rdsRow = new wxBoxSizer(wxHORIZONTAL);
    rds->Add(rdsRow, 1, wxEXPAND | wxALL, 5);
    m_rdsText = new wxTextCtrl(panel, ID_RDS_TEXT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PROCESS_ENTER);
    m_rdsText->SetMaxLength(TAVRIN_RDS_MAX_CHARS);
    // No label stands beside the entry: its name is given here.
    accessibility::SetName(m_rdsText, _("RDS text"));
    accessibility::SetDescription(m_rdsText,
                                  _("Up to 96 characters, sent to the radio with Enter or Send"));
    // wxEXPAND already fills the row's height, so no vertical alignment is asked for.
    rdsRow->Add(m_rdsText, 1, wxEXPAND, 0);
    m_rdsSend = new wxButton(panel, ID_RDS_SEND, _("Se&nd"), wxDefaultPosition, wxDefaultSize,
                             wxBU_EXACTFIT);
    rdsRow->Add(m_rdsSend, 0, wxLEFT | wxRIGHT, 5);
    m_winampTitle = new wxCheckBox(panel, wxID_ANY, _("Automatically send Winamp &title"));
    m_winampTitle->SetValue(true);
    rds->Add(m_winampTitle, 0, wxALL, 5);
    m_wrapWords = new wxCheckBox(panel, wxID_ANY, _("&Wrap words"));
    m_wrapWords->SetValue(true);
    rds->Add(m_wrapWords, 0, wxALL, 5);
}

// The right-hand column: logo, About, Quit.
void MainFrame::AddSideColumn(wxPanel* panel, wxSizer* row)
{
    wxBoxSizer* side = new wxBoxSizer(wxVERTICAL);
    row->Add(side, 0, wxALL, 5);
    const wxBitmap logo = DecodePicture(logo_png, logo_png_len, "logo");
    if (logo.IsOk()) {
        // At scale 2 the toolkit draws the larger form, which is as sharp as the text.
        const wxBitmap logo2x = DecodePicture(logo_2x_png, logo_2x_png_len, "logo at scale 2");
        auto* picture = new wxStaticBitmap(
            panel, wxID_ANY, logo2x.IsOk() ? wxBitmapBundle::FromBitmaps(logo, logo2x) : logo);
        accessibility::SetName(picture, _("Tavrin logo"));
        side->Add(picture, 0, wxALIGN_CENTER, 0);
    }
    side->Add(new wxButton(panel, ID_ABOUT, _("&About")), 0, wxTOP | wxBOTTOM, 20);
    side->Add(new wxButton(panel, ID_QUIT, _("&Quit")), 0, 0, 0);
}

MainFrame::~MainFrame()
{
    // From here a later start must open its own window: this one is going.
    ReleaseDesktopWindow();
    m_checkTitleTimer->Stop();
    m_checkDeviceTimer->Stop();
    // A change made just before closing still reaches the transmitter.
    const bool pending = m_frequencyTimer->IsRunning();
    m_frequencyTimer->Stop();
    if (pending && m_deviceState == kDeviceReady)
        SendFrequency();
    tavrin_close();
    // gnuplot keeps its window; its end must not reach this frame any more.
    if (m_reportProcess)
        m_reportProcess->Detach();
    delete m_checkTitleTimer;
    delete m_frequencyTimer;
    delete m_checkDeviceTimer;
}

void MainFrame::SetSensitivity()
{
    const bool a = m_deviceState == kDeviceReady && m_powerScanRunning == 0 && m_firmwareOk != 0;
    const bool f8 = a && tavrin_firmware_at_least(m_versions, TAVRIN_FW_POWER);
    const bool f7 = a && tavrin_firmware_at_least(m_versions, TAVRIN_FW_RDS);

    m_txOff->Enable(f8);
    m_frequency->Enable(a);
    for (int i = 0; i < 2; ++i) {
        m_presetButton[i]->Enable(a && m_info.preset[i] != 0);
        m_presetLabel[i]->Enable(a && m_info.preset[i] != 0);
    }
    m_powerScanStart->Enable(f8);
    m_powerScanReport->Enable(f8 && m_reportProcess == nullptr);
    m_rdsSend->Enable(f7);
    m_rdsText->Enable(f7);
    m_winampTitle->Enable(f7);
    m_wrapWords->Enable(f7);

    if (f7) {
        m_checkTitleTimer->Start(kPollMs, wxTIMER_CONTINUOUS);
    } else {
        m_checkTitleTimer->Stop();
        m_titleSettling = false;
        m_rdsSent[0] = '\0';
        m_lastTitle.clear();
    m_titleSettleMs = TITLE_SETTLE_MS;
    }
}

// A compositor may maximise the window all the same (a double click on the title bar, a
// keyboard shortcut): it goes back to its fixed size.
void MainFrame::OnMaximize(wxMaximizeEvent&)
{
    if (!IsMaximized())
        return;
    Maximize(false);
    if (GetMinSize().IsFullySpecified())
        SetSize(GetMinSize());
}

void MainFrame::OnQuit(wxCommandEvent&)
{
    Close(true);
}

void MainFrame::SetStatusText(const wxString& text, int number)
{
    wxFrame::SetStatusText(text, number);
    wxStatusBar* bar = GetStatusBar();
    if (bar)
        accessibility::SetName(bar, text);
    wxRect field;
    if (!bar || !bar->GetFieldRect(number, field))
        return;
    // The bar draws within a margin of the field; a text near the edge may be cut too.
    constexpr int kMargin = 16;
    if (bar->GetTextExtent(text).x > field.width - kMargin)
        bar->SetToolTip(text);
    else
        bar->UnsetToolTip();
}

void MainFrame::RequestQuit()
{
    if (IsBeingDeleted())
        return;
    m_quitRequested = true;
    // Closing the window under an open box would pull the window from under the code
    // that waits for the box: the box goes first, then ShowBox closes the window.
    if (m_openBox)
        m_openBox->EndModal(wxID_CANCEL);
    else
        Close(true);
}

// A modal message box with this window as parent. The toolkit's generic box, because
// it can be closed from the program when a signal asks the program to end.
void MainFrame::ShowBox(const wxString& message, const wxString& caption, long style)
{
    wxGenericMessageDialog box(this, message, caption, style);
    m_openBox = &box;
    box.ShowModal();
    m_openBox = nullptr;
    if (m_quitRequested)
        Close(true);
}

// A library call failed: the log line says what in English, the status text in the
// user's language (what is marked with wxTRANSLATE); both end with the library's words.
void MainFrame::ReportFailure(const char* what)
{
    ReportFailure(what, wxGetTranslation(what));
}

void MainFrame::ReportFailure(const std::string& logged, const wxString& shown)
{
    const std::string err = tavrin_err_line();
    log_line("%s: %s\n", logged.c_str(), err.c_str());
    SetStatusText(shown + ": " + FromLocal(err), 0);
}

// Shows whether a control's content still has to reach the transmitter.
void MainFrame::SetPending(wxWindow* control, bool pending)
{
    control->SetBackgroundColour(pending ? kPendingColour : kSentColour);
    control->SetForegroundColour(kEntryTextColour);
    control->Refresh();
}

// ---------------------------------------------------------------------------
// Device monitor

void MainFrame::OnCheckDeviceTimer(wxTimerEvent&)
{
    // The firmware message box runs its own event loop; a poll from inside it would
    // stack a second box.
    if (m_inFirmwareBox)
        return;
    CheckDevice();
    CheckPowerScan();
}

void MainFrame::CheckDevice()
{
    bool changed = false;
    if (m_deviceState != kNoDevice) {
        if (tavrin_connected() == 0) {
            std::memset(&m_info, 0, sizeof m_info);
            DescribePresets();
            tavrin_close();
            m_deviceState = kNoDevice;
            m_versionsRead = false;
            m_firmwareReported = false;
            // Too old firmware belongs to that transmitter; the next one is checked afresh.
            m_firmwareOk = 1;
            log_line("Device disconnected\n");
            if (m_powerScanRunning)
                AbandonPowerScan();
            changed = true;
        } else if (m_deviceState == kDeviceOpened) {
            ValidateDevice();
        }
    }
    // Without news of a device plugged in or pulled out, a search would find what the
    // last one found.
    const bool search = m_deviceState == kNoDevice && (m_deviceWatch.search_needed() || changed);
    if (search) {
        m_deviceCount = tavrin_get_device_list();
        if (m_deviceCount < 1) {
            ReportUnopenedTransmitter();
        } else {
            OpenDevice();
            changed = changed || m_deviceState == kDeviceOpened;
        }
        m_deviceWatch.searched(m_deviceCount > 0 || !m_unopenedReason.empty());
    }
    if (changed)
        SetSensitivity();
}

void MainFrame::ValidateDevice()
{
    std::memset(&m_info, 0, sizeof m_info);
    if (tavrin_get_versions(&m_versions) != 0) {
        // Pulled out while its version was read: gone, not too old. The next poll
        // says so.
        if (tavrin_connected() == 0)
            return;
        log_line("TAVRIN firmware compatibility check failed\n");
        if (!m_firmwareReported) {
            m_firmwareReported = true;
            ShowFirmwareError();
        }
        m_firmwareOk = 0;
        return;
    }
    m_versionsRead = true;
    log_line("Device firmware %u.%u\n", m_versions.fw_major, m_versions.fw_minor);
    if (UpdateInfo() == 0) {
        m_deviceState = kDeviceReady;
        m_powerScanRunning = 0;
    }
    SetStatusText(wxString::Format(_("Device connected: firmware version %u.%u"), m_versions.fw_major,
                                   m_versions.fw_minor),
                  0);
    SetSensitivity();
    if (m_deviceState == kDeviceReady)
        FocusFrequency();
}

// The keyboard starts where the work is, not on About. Nothing has the focus in an
// inactive window, so there it goes to the frequency when the user comes back: under
// GTK, focusing a control of an inactive frame presents the frame, taking the focus from
// the user's window (X11) or asking for attention (Wayland).
void MainFrame::FocusFrequency()
{
    m_focusFrequencyWhenActive = !IsActive();
    if (m_focusFrequencyWhenActive)
        return;
    wxWindow* focus = FindFocus();
    if (!focus || focus == FindWindow(ID_ABOUT) || focus == FindWindow(ID_QUIT))
        m_frequency->SetFocus();
}

void MainFrame::OnActivate(wxActivateEvent& event)
{
    event.Skip();
    if (!event.GetActive() || !m_focusFrequencyWhenActive)
        return;
    // After the toolkit has given the focus back to the control that last had it.
    CallAfter([this] {
        if (!m_focusFrequencyWhenActive || !IsActive())
            return;
        m_focusFrequencyWhenActive = false;
        if (m_deviceState == kDeviceReady)
            m_frequency->SetFocus();
    });
}

void MainFrame::OpenDevice()
{
    m_frequency->Enable(true);
    if (tavrin_open(0) == 0) {
        m_deviceState = kDeviceOpened;
        m_unopenedReason.clear();
        m_powerScanInterrupted = false;
        log_line("Device connected\n");
        SetStatusText(_("Device connected"), 0);
    } else {
        const std::string err = tavrin_err_line();
        log_line("%s\n", err.c_str());
        SetStatusText(FromLocal(err), 0);
    }
}

// What holds the transmitter, in the user's language: the program and its process
// number where this user may see them, and how to stop the follow-title service.
static wxString HeldTransmitterText(const wxString& path, const HIDHolder& holder,
                                    const std::string& stop)
{
    if (!holder.seen())
        return wxString::Format(_("Transmitter at %s is in use by another program"), path);
    const wxString program = FromLocal(holder.program);
    if (stop.empty())
        return wxString::Format(_("Transmitter at %s is in use by %s (process %ld)"), path, program,
                                holder.pid);
    return wxString::Format(_("Transmitter at %s is in use by %s (process %ld); stop it with: %s"),
                            path, program, holder.pid, FromLocal(stop));
}

// No transmitter could be counted. One may still be plugged in but closed to this
// user or held by another program: say so instead of waiting in silence.
void MainFrame::ReportUnopenedTransmitter()
{
    std::string reason;  // for the log, in English
    wxString shown;
    for (const tavrin::Transmitter& t : tavrin::find_transmitters()) {
        if (t.access == tavrin::Access::Ready)
            continue;
        const wxString path = FromLocal(t.path);
        if (t.access == tavrin::Access::NoPermission) {
            const char* advice = tavrin::no_access_advice();
            reason = "Transmitter at " + t.path + " found, but no access right: " + advice;
            shown = wxString::Format(_("Transmitter at %s found, but no access right: %s"), path,
                                     wxGetTranslation(advice));
        } else if (t.access == tavrin::Access::HeldByOther) {
            const std::string stop = tavrin::stop_command(t.holder);
            reason = "Transmitter at " + t.path + " is in use by " + tavrin::holder_name(t.holder);
            if (!stop.empty())
                reason += "; stop it with: " + stop;
            shown = HeldTransmitterText(path, t.holder, stop);
        } else {
            reason = "Transmitter at " + t.path + " " + tavrin::describe(t);
            shown = FromLocal(reason);
        }
        break;
    }
    if (reason != m_unopenedReason && !reason.empty())
        log_line("%s\n", reason.c_str());
    m_unopenedReason = reason;
    wxString status = reason.empty() ? _("Waiting for device connection...") : shown;
    if (m_powerScanInterrupted)
        status += _(" (the power scan was interrupted by unplugging)");
    SetStatusText(status, 0);
}

void MainFrame::ShowFirmwareError()
{
    m_inFirmwareBox = true;
    ShowBox(wxGetTranslation(kFirmwareMessage) + kProjectAddress + "\n",
            _("TAVRIN firmware version error"), wxOK | wxICON_ERROR);
    m_inFirmwareBox = false;
}

int MainFrame::UpdateInfo()
{
    if (tavrin_get_info(&m_info) != 0)
        return -1;
    log_line("Getting info report: freq=%u preset=%u,%u busy=%02X\n", m_info.freq, m_info.preset[0],
             m_info.preset[1], m_info.busy);
    const float f = m_info.freq / 100.0f;
    m_deviceFrequency = f;
    // A change still waiting for its timer is the user's: the timer sends it.
    if (m_frequencyTimer->IsRunning())
        SetPending(m_frequency, static_cast<float>(m_frequency->GetValue()) != f);
    else
        m_frequency->SetValue(f);
    m_txOff->SetValue(m_info.power == 0);
    for (int i = 0; i < 2; ++i)
        if (m_info.preset[i] != 0)
            m_presetLabel[i]->SetLabel(wxString::Format("%.2f MHz", m_info.preset[i] / 100.0f));
    DescribePresets();
    return m_info.busy;
}

// A preset button tells a screen reader which preset it is and what it holds, as the
// label beside it shows the eye.
void MainFrame::DescribePresets()
{
    for (int i = 0; i < 2; ++i)
        accessibility::SetName(
            m_presetButton[i],
            m_info.preset[i] != 0
                ? wxString::Format(_("Preset %d: %.2f MHz"), i + 1, m_info.preset[i] / 100.0f)
                : wxString::Format(_("Preset %d"), i + 1));
}

// ---------------------------------------------------------------------------
// Tuning, presets and transmit power

void MainFrame::OnFrequency(wxSpinEvent& event)
{
    SetFrequency();
    event.Skip();
}

void MainFrame::SetFrequency()
{
    const float value = static_cast<float>(m_frequency->GetValue());
    SetPending(m_frequency, !(value == m_deviceFrequency));
    m_frequencyTimer->Start(kPollMs, wxTIMER_ONE_SHOT);
}

void MainFrame::OnFrequencyOutOfRange(wxCommandEvent& event)
{
    log_line("Frequency '%s' refused: outside 87.50 to 108.00 MHz\n",
             static_cast<const char*>(event.GetString().utf8_str()));
    SetStatusText(_("Frequency must be from 87.50 to 108.00 MHz"), 0);
}

void MainFrame::OnFrequencyTimer(wxTimerEvent&)
{
    SendFrequency();
}

void MainFrame::SendFrequency()
{
    const float r = tavrin_set_frequency(static_cast<float>(m_frequency->GetValue()));
    if (r <= 0) {
        // The transmitter kept its frequency: the entry stays yellow and says why.
        ReportFailure(wxTRANSLATE("Frequency could not be set"));
        return;
    }
    m_deviceFrequency = r;
    log_line("Frequency set to %.2f\n", r);
    SetPending(m_frequency, false);
}

void MainFrame::OnPreset1(wxCommandEvent&)
{
    OnPreset(0);
}

void MainFrame::OnPreset2(wxCommandEvent&)
{
    OnPreset(1);
}

void MainFrame::OnPreset(unsigned int index)
{
    const float r = tavrin_set_preset(index, static_cast<float>(m_frequency->GetValue()));
    if (r <= 0)
        ReportFailure("Preset " + std::to_string(index + 1) + " could not be set",
                      wxString::Format(_("Preset %u could not be set"), index + 1));
    else
        log_line("Preset %u set to %.2f\n", index + 1, r);
    UpdateInfo();
}

void MainFrame::OnTxOff(wxCommandEvent&)
{
    const int off = m_txOff->GetValue() ? 1 : 0;
    log_line("TxOff %d\n", off);
    if (tavrin_set_power(off ? kPowerOff : kPowerOn) != 0) {
        // The box goes back to what the transmitter still does.
        ReportFailure("Tx Power could not be switched",
                      off ? _("Tx Power could not be switched off")
                          : _("Tx Power could not be switched on"));
        m_txOff->SetValue(!off);
        return;
    }
    SetStatusText(off ? _("Tx Power is off") : _("Tx Power is on"), 0);
}

// ---------------------------------------------------------------------------
// RDS text and the now-playing title

// The entry's text as the transmitter gets it (text/ says how it becomes ISO-8859-1),
// cut to the 96 characters that are sent.
static std::string RdsBytes(const wxString& text)
{
    return utf8_to_latin1(std::string(text.utf8_str())).substr(0, TAVRIN_RDS_MAX_CHARS);
}

// What the RDS entry may hold of a text: one line, at most 96 characters.
static wxString RdsEntryText(const wxString& text)
{
    const wxString flat = wxString::FromUTF8(controls_to_spaces(std::string(text.utf8_str())));
    return flat.Left(TAVRIN_RDS_MAX_CHARS);
}

// Puts a title into the entry without the text-changed event.
void MainFrame::PutRdsText(const wxString& text)
{
    m_rdsText->ChangeValue(RdsEntryText(text));
    ShowRdsSentAs();
}

// Where the radio would show the entry's text otherwise (letters without their marks,
// '?', "..." for the ellipsis, the text cut to what the radio takes), the entry's
// tooltip shows it as it will be sent.
void MainFrame::ShowRdsSentAs()
{
    const wxString text = m_rdsText->GetValue();
    const wxString sent = wxString::FromUTF8(latin1_to_utf8(RdsBytes(text)));
    // Accents typed as marks look the same composed: no change to tell.
    if (sent == wxString::FromUTF8(utf8_nfc(std::string(text.utf8_str()))))
        m_rdsText->UnsetToolTip();
    else
        m_rdsText->SetToolTip(wxString::Format(_("sent as: %s"), sent));
}

void MainFrame::SendRDS()
{
    const wxString text = m_rdsText->GetValue();
    log_line("RDS Entry: '%s'\n", static_cast<const char*>(text.utf8_str()));
    const std::string bytes = RdsBytes(text);
    std::memset(m_rdsSent, 0, sizeof m_rdsSent);
    std::strncpy(m_rdsSent, bytes.c_str(), TAVRIN_RDS_MAX_CHARS);
    m_rdsSent[TAVRIN_RDS_MAX_CHARS] = '\0';
    const int result =
        m_wrapWords->GetValue() ? tavrin_set_rds_wrap(m_rdsSent) : tavrin_set_rds_str(m_rdsSent);
    if (result != 0) {
        // The radio did not get the text: the entry stays yellow, and a title is taken
        // again at the next tick.
        ReportFailure(wxTRANSLATE("RDS text could not be sent"));
        m_rdsSent[0] = '\0';
        m_lastTitle.clear();
    m_titleSettleMs = TITLE_SETTLE_MS;
        SetPending(m_rdsText, true);
        return;
    }
    SetPending(m_rdsText, false);
}

void MainFrame::OnRDSKey(wxCommandEvent&)
{
    // A tab or a line break would reach the radio and split the log's line.
    const wxString text = m_rdsText->GetValue();
    const wxString flat = RdsEntryText(text);
    if (flat != text) {
        const long at = m_rdsText->GetInsertionPoint();
        m_rdsText->ChangeValue(flat);
        m_rdsText->SetInsertionPoint(std::min(at, m_rdsText->GetLastPosition()));
    }
    SetPending(m_rdsText, RdsBytes(flat) != m_rdsSent);
    ShowRdsSentAs();
}

// The entry refuses a paste that would pass 96 characters as a whole; what fits of it
// is taken instead.
void MainFrame::OnRDSPaste(wxClipboardTextEvent&)
{
    wxString pasted;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data))
            pasted = data.GetText();
        wxTheClipboard->Close();
    }
    long from, to;
    m_rdsText->GetSelection(&from, &to);
    const size_t kept = m_rdsText->GetValue().length() - static_cast<size_t>(to - from);
    const size_t room = kept < TAVRIN_RDS_MAX_CHARS ? TAVRIN_RDS_MAX_CHARS - kept : 0;
    m_rdsText->WriteText(RdsEntryText(pasted).Left(room));
}

void MainFrame::OnRDSEnter(wxCommandEvent&)
{
    SendRDS();
}

// The Send button does what Enter does: users click it.
void MainFrame::OnRDSSend(wxCommandEvent&)
{
    SendRDS();
}

void MainFrame::OnCheckTitleTimer(wxTimerEvent&)
{
    if (m_titleSettling) {
        m_titleSettling = false;
        m_checkTitleTimer->Start(kPollMs, wxTIMER_CONTINUOUS);
    }
    if (!m_winampTitle->GetValue())
        return;
    const char* t = title_get();
    const wxString title = t ? wxString::FromUTF8(t) : wxString();
    if (title == m_lastTitle) {
        m_titleCandidate = title;
        return;
    }
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    if (title != m_titleCandidate) {
        m_titleCandidate = title;
        m_titleCandidateSinceMs = now;
    }
    const long long left = m_titleCandidateSinceMs + m_titleSettleMs - now;
    if (left > 0) {
        // A look again once the settle time is over, then the timer's own period.
        m_checkTitleTimer->StartOnce(static_cast<int>(left));
        m_titleSettling = true;
        return;
    }
    m_lastTitle = title;
    PutRdsText(m_lastTitle);
    SendRDS();
}

// ---------------------------------------------------------------------------
// Power scan and its report

void MainFrame::OnPowerScanStart(wxCommandEvent&)
{
    log_line("Power Scan Start\n");
    m_powerScanRunning = 1;
    if (tavrin_start_power_scan() != 0) {
        // Nothing runs in the transmitter: waiting for its end would read a result
        // that was never measured.
        ReportFailure(wxTRANSLATE("Power Scan could not be started"));
        m_powerScanRunning = 0;
        SetSensitivity();
        return;
    }
    SetStatusText(_("Power Scan..."), 0);
    m_powerScanGauge->Show(true);
    m_powerScanGauge->SetValue(0);
    SetSensitivity();
}

void MainFrame::CheckPowerScan()
{
    if (m_deviceState != kDeviceReady || m_powerScanRunning == 0)
        return;
    tavrin_clear_err();
    const float p = tavrin_get_power_scan_progress();
    if (p > 0) {
        // The product of the single-precision value, truncated; a value outside the
        // band from a confused device must not push the gauge past its range.
        const long channel = static_cast<long>(static_cast<double>(p) * 100) - 8750;
        m_powerScanGauge->SetValue(static_cast<int>(std::min(2050L, std::max(0L, channel))));
        return;
    }
    if (!tavrin_err_line().empty()) {
        // A failed read is not the end of the scan. The monitor notices an unplug;
        // anything else is said, and the scan is given up rather than read half done.
        if (tavrin_connected() == 0)
            return;
        const std::string err = tavrin_err_line();
        log_line("Power Scan progress could not be read: %s\n", err.c_str());
        EndPowerScan(
            wxString::Format(_("Power Scan failed: the progress could not be read: %s"), FromLocal(err)),
            "");
        return;
    }
    FinishPowerScan();
}

void MainFrame::FinishPowerScan()
{
    const float r = tavrin_get_power_scan_result(report_dat.c_str());
    const std::string err = tavrin_err_line();
    // Unplugged during the readout: the monitor's next poll says the scan was
    // interrupted, as for an unplug while it ran.
    if (r < 0 && tavrin_connected() == 0)
        return;
    if (r < 0) {
        // The library's own words when it has them ("Power Scan found no usable
        // channel..."), never a result of -1.00 MHz.
        const bool ownWords = err.rfind("Power Scan", 0) == 0;
        const std::string text = ownWords ? err : "Power Scan failed: " + err;
        log_line("%s\n", text.c_str());
        EndPowerScan(ownWords ? FromLocal(err)
                              : wxString::Format(_("Power Scan failed: %s"), FromLocal(err)),
                     _("no result"));
        return;
    }
    wxString status = _("PowerScan completed.");
    if (!err.empty()) {
        log_line("Power Scan data file not saved: %s\n", err.c_str());
        status += wxString::Format(_(" The data file was not saved: %s"), FromLocal(err));
    }
    EndPowerScan(status, wxString::Format("%.2f MHz", r));
    m_frequency->SetValue(r);
    SetFrequency();
}

// The scan is over, with a result or without: the controls come back.
void MainFrame::EndPowerScan(const wxString& status, const wxString& label)
{
    m_powerScanRunning = 0;
    SetStatusText(status, 0);
    m_powerScanLabel->SetLabel(label);
    m_powerScanGauge->SetValue(0);
    m_powerScanGauge->Show(false);
    SetSensitivity();
}

// The scan's transmitter went away: its results cannot be read any more.
void MainFrame::AbandonPowerScan()
{
    log_line("Power Scan interrupted: the transmitter was unplugged\n");
    m_powerScanInterrupted = true;
    m_powerScanRunning = 0;
    m_powerScanLabel->SetLabel(_("interrupted"));
    m_powerScanGauge->SetValue(0);
    m_powerScanGauge->Show(false);
}

void MainFrame::OnPowerScanReport(wxCommandEvent&)
{
    log_line("Power Scan Report: launch\n");
    if (m_reportProcess) {
        SetStatusText(_("A PowerScan report window is already active"), 0);
        SetSensitivity();
        return;
    }
    if (report_argv.empty() || !report_gnuplot_found(report_argv[0])) {
        log_line("Power Scan report launch failed: gnuplot not found\n");
        SetStatusText(
            _("Power Scan report launch failed: gnuplot not found (install the gnuplot package)"),
            0);
        SetSensitivity();
        return;
    }
#ifndef __WXMSW__
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) {
        log_line("Power Scan report launch failed: no display\n");
        SetStatusText(_("Power Scan report: no desktop to show the plot on (neither DISPLAY nor "
                        "WAYLAND_DISPLAY is set)"),
                      0);
        SetSensitivity();
        return;
    }
    const std::vector<std::string> args = report_window_argv(report_argv, x, wayland);
#else
    const std::vector<std::string>& args = report_argv;
#endif
    m_reportProcess = new wxProcess(this, ID_POWER_SCAN_REPORT_PROCESS);
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    if (wxExecute(argv.data(), wxEXEC_ASYNC, m_reportProcess) == 0) {
        log_line("Power Scan report launch failed\n");
        SetStatusText(_("Power Scan report launch failed"), 0);
        delete m_reportProcess;
        m_reportProcess = nullptr;
    }
    SetSensitivity();
}

void MainFrame::OnPowerScanReportEnd(wxProcessEvent& event)
{
    log_line("Power Scan Report: end\n");
    if (m_reportProcess) {
        delete m_reportProcess;
        m_reportProcess = nullptr;
    }
    if (event.GetExitCode() == kReportNoWindowStatus)
        SetStatusText(_("Power Scan report: gnuplot cannot draw a window on this Wayland desktop "
                        "without X: it has no wxt terminal (install gnuplot-qt or gnuplot-x11)"),
                      0);
    else if (event.GetExitCode() != 0)
        SetStatusText(wxString::Format(_("Power Scan report: gnuplot ended with an error (code %d)"),
                                       event.GetExitCode()),
                      0);
    SetSensitivity();
}

// ---------------------------------------------------------------------------
// About box

wxString MainFrame::AboutText() const
{
    wxString hw, fw;
    if (m_deviceState == kNoDevice) {
        hw = fw = _("device not plugged");
    } else if (!m_versionsRead) {
        hw = fw = _("unknown");
    } else {
        const tavrin_versions& v = m_versions;
        hw = wxString::Format("%u/%c.%c/%02X%02X/%c.%c", unsigned(v.hw_num),
                              PrintableOr(v.hw_rev1[0]), PrintableOr(v.hw_rev1[1]),
                              unsigned(v.hw_id[0]), unsigned(v.hw_id[1]), PrintableOr(v.hw_rev2[0]),
                              PrintableOr(v.hw_rev2[1]));
        fw = wxString::Format("%u.%u", unsigned(v.fw_major), unsigned(v.fw_minor));
    }
    return _("Tavrin USB FM transmitter") + "\n" +
           _("Control tool for Linux, written by the tavrin project") + "\n\n" +
           _("Tavrin USB Device:") + "\n\tHW: " + hw + "\n\tFW: " + fw + "\n" +
           _("Tavrin Control Tool:") + "\n\tSW: " + kToolVersion + "\n\tOS: " + wxGetOsDescription() +
           "\n" + _("PowerScan Report:") + "\n\tgnuplot 4.2 - http://www.gnuplot.info/\n";
}

void MainFrame::OnAbout(wxCommandEvent&)
{
    ShowBox(AboutText(), _("About TAVRIN"), wxOK | wxICON_INFORMATION);
}
