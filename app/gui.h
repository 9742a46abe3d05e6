// The tool's window: the application object, the main frame with every control,
// its timers and event table, and the handlers that drive the transmitter.
#ifndef TAVRIN_APP_GUI_H
#define TAVRIN_APP_GUI_H

#include <wx/wx.h>
#include <wx/process.h>
#include <wx/spinctrl.h>

#include <string>

#include "tavrin.h"
#include "tavrin_devices.h"

class FloatSpinCtrl;

enum {
    ID_QUIT = 6000,
    ID_ABOUT,
    ID_CHECK_DEVICE_TIMER,
    ID_TX_OFF,
    ID_FREQUENCY,
    ID_FREQUENCY_TIMER,
    ID_PRESET1,
    ID_PRESET2,
    ID_POWER_SCAN_START,
    ID_POWER_SCAN_GAUGE,
    ID_POWER_SCAN_REPORT,
    ID_POWER_SCAN_REPORT_PROCESS,
    ID_RDS_SEND,
    ID_RDS_TEXT,
    ID_CHECK_TITLE_TIMER
};

// SIGTERM, SIGINT and SIGHUP (quit_signals_posix.cpp), or Ctrl-C and the closing of
// the console on Windows (quit_signals_windows.cpp), end the program as Quit does, also
// while a message box is open.
void InstallQuitSignals(wxApp& app);

// The banner's version, also shown by the About box.
extern const char kToolVersion[];
// Where users find this tool; the last line of the firmware message and the About box.
extern const char kProjectAddress[];

class MyApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    virtual wxString GetAppName();
    // Called as each step of the start-up ends ("banner", "report files", "library",
    // "translations", "frame", "first device check", "shown"), for a start-up profile.
    virtual void StartupStep(const char*) {}

protected:
    // The name that one window per desktop holds; the demo has its own, so that it and
    // the tool never stand in for each other.
    virtual const char* DesktopName() const { return "invalid.tavrin.tavrin"; }

private:
    void BringToFront();

    // Another start's window was brought forward: this one opens nothing and ends.
    bool m_handedOver = false;
};

class MainFrame : public wxFrame {
public:
    explicit MainFrame(const wxString& title);
    ~MainFrame() override;

    void SetSensitivity();
    void CheckDevice();
    int UpdateInfo();
    void SetFrequency();
    void SendRDS();
    void CheckPowerScan();

    // The About box's text, built anew from what the window knows.
    wxString AboutText() const;

    // Closes the window as Quit does; an open message box is closed first.
    void RequestQuit();

    // A text too long for the status line ends in an ellipsis there and is the status
    // bar's tooltip whole.
    void SetStatusText(const wxString& text, int number = 0) override;

    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnCheckDeviceTimer(wxTimerEvent& event);
    void OnTxOff(wxCommandEvent& event);
    void OnFrequency(wxSpinEvent& event);
    void OnFrequencyOutOfRange(wxCommandEvent& event);
    void OnFrequencyTimer(wxTimerEvent& event);
    void OnPreset1(wxCommandEvent& event);
    void OnPreset2(wxCommandEvent& event);
    void OnPowerScanStart(wxCommandEvent& event);
    void OnPowerScanReport(wxCommandEvent& event);
    void OnPowerScanReportEnd(wxProcessEvent& event);
    void OnRDSSend(wxCommandEvent& event);
    void OnRDSKey(wxCommandEvent& event);
    void OnRDSPaste(wxClipboardTextEvent& event);
    void OnRDSEnter(wxCommandEvent& event);
    void OnCheckTitleTimer(wxTimerEvent& event);
    void OnMaximize(wxMaximizeEvent& event);
    void OnActivate(wxActivateEvent& event);

private:
    friend struct MainFramePeek;

    // Where the window stands with a transmitter. The tests read it as -1, 0 and 1.
    enum DeviceState {
        kNoDevice = -1,     // none open: the monitor looks for one at every poll
        kDeviceOpened = 0,  // open; ready once its versions are read and it is idle
        kDeviceReady = 1,   // checked and idle: the controls work
    };

    void AddTuningGroup(wxPanel* panel, wxSizer* column);
    void AddPowerScanGroup(wxPanel* panel, wxSizer* column);
    void AddRdsGroup(wxPanel* panel, wxSizer* column);
    void AddSideColumn(wxPanel* panel, wxSizer* row);

    void OnPreset(unsigned int index);
    void ValidateDevice();
    void FocusFrequency();
    void OpenDevice();
    void ReportUnopenedTransmitter();
    void ShowFirmwareError();
    void FinishPowerScan();
    void EndPowerScan(const wxString& status, const wxString& label);
    void AbandonPowerScan();
    void SetPending(wxWindow* control, bool pending);
    void DescribePresets();
    void ReportFailure(const char* what);
    void ReportFailure(const std::string& logged, const wxString& shown);
    void SendFrequency();
    void PutRdsText(const wxString& text);
    void ShowRdsSentAs();
    void ShowBox(const wxString& message, const wxString& caption, long style);

    int m_deviceCount;
    DeviceState m_deviceState;
    tavrin_versions m_versions;
    tavrin_info m_info;
    float m_deviceFrequency;
    char m_rdsSent[TAVRIN_RDS_MAX_CHARS + 1];
    wxString m_lastTitle;
    // A new title waits until it has stayed the same for a moment: when it was first seen.
    wxString m_titleCandidate;
    long long m_titleCandidateSinceMs = 0;
    bool m_titleSettling = false;  // the title timer waits the settle time, not its period
    int m_titleSettleMs;
    int m_powerScanRunning;
    int m_firmwareOk;
    wxTimer* m_checkDeviceTimer;
    FloatSpinCtrl* m_frequency;
    wxTimer* m_frequencyTimer;
    wxCheckBox* m_txOff;
    wxButton* m_presetButton[2];
    wxStaticText* m_presetLabel[2];
    wxButton* m_powerScanStart;
    wxGauge* m_powerScanGauge;
    wxButton* m_powerScanReport;
    wxStaticText* m_powerScanLabel;
    wxProcess* m_reportProcess;
    wxButton* m_rdsSend;
    wxTextCtrl* m_rdsText;
    wxCheckBox* m_winampTitle;
    wxCheckBox* m_wrapWords;
    wxTimer* m_checkTitleTimer;

    // The versions of the open transmitter have been read (the About box shows
    // "unknown" until then).
    bool m_versionsRead = false;
    // The firmware message is shown once per connection, and never stacked.
    bool m_firmwareReported = false;
    bool m_inFirmwareBox = false;
    // The message box on screen, closed when the program is asked to end.
    wxDialog* m_openBox = nullptr;
    bool m_quitRequested = false;
    // Why a transmitter that is present cannot be opened, as last logged.
    std::string m_unopenedReason;
    // Tells the device timer whether a search could find anything new.
    tavrin::DeviceWatch m_deviceWatch;
    // The last power scan lost its transmitter; said until one is opened again.
    bool m_powerScanInterrupted = false;
    // A transmitter became ready while the window was inactive: the keyboard goes to the
    // frequency when the user comes to the window.
    bool m_focusFrequencyWhenActive = false;

    wxDECLARE_EVENT_TABLE();
};

#endif
