// The real main window on the emulated bus (emulated_bus_fixture.h), with the console
// log captured and message boxes answered without showing them. Tests plug transmitters in, poll the monitor
// directly or through its timer, and read what the user and the transmitter see.
#ifndef TAVRIN_TESTS_GUI_WINDOW_FIXTURE_H
#define TAVRIN_TESTS_GUI_WINDOW_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "emulated_bus_fixture.h"
#include "floatspin.h"
#include "gui.h"
#include "gui_test.h"
#include "scratch_dir.h"

// What the window keeps to itself, for the tests' eyes only.
struct MainFramePeek {
    static int DeviceState(const MainFrame& f) { return f.m_deviceState; }
    static int FirmwareOk(const MainFrame& f) { return f.m_firmwareOk; }
    static int PowerScanRunning(const MainFrame& f) { return f.m_powerScanRunning; }
    static float DeviceFrequency(const MainFrame& f) { return f.m_deviceFrequency; }
    static std::string RdsSent(const MainFrame& f) { return f.m_rdsSent; }
    static wxString LastTitle(const MainFrame& f) { return f.m_lastTitle; }
    static wxStaticText* PresetLabel(const MainFrame& f, int i) { return f.m_presetLabel[i]; }
    static wxStaticText* PowerScanLabel(const MainFrame& f) { return f.m_powerScanLabel; }
    static wxGauge* Gauge(const MainFrame& f) { return f.m_powerScanGauge; }
    static wxCheckBox* WinampTitle(const MainFrame& f) { return f.m_winampTitle; }
    static wxCheckBox* WrapWords(const MainFrame& f) { return f.m_wrapWords; }
    static wxTimer* TitleTimer(const MainFrame& f) { return f.m_checkTitleTimer; }
    static void SetTitleSettleMs(MainFrame& f, int ms) { f.m_titleSettleMs = ms; }
    static wxTimer* DeviceTimer(const MainFrame& f) { return f.m_checkDeviceTimer; }
    static wxProcess* ReportProcess(const MainFrame& f) { return f.m_reportProcess; }
};

// Standard error goes to a file while one exists, so the log can be read back.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::FILE* f = std::fopen(scratch_.file("stderr").c_str(), "w");
        ::dup2(::fileno(f), 2);
        std::fclose(f);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    std::string Text() const
    {
        std::fflush(stderr);
        std::ifstream in(scratch_.file("stderr"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // How many lines of the log are exactly `line` (without its newline).
    int Count(const std::string& line) const
    {
        std::istringstream in(Text());
        int n = 0;
        for (std::string l; std::getline(in, l);)
            n += l == line;
        return n;
    }

private:
    ScratchDir scratch_;
    int saved_ = -1;
};

// Answers every modal dialog at once with OK, recording its message; a test may run
// something while the box "is open".
class DialogCatcher : public wxModalDialogHook {
public:
    DialogCatcher() { Register(); }
    ~DialogCatcher() override { Unregister(); }

    std::vector<wxString> messages;
    std::vector<wxString> captions;
    std::function<void()> whileOpen;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
            messages.push_back(box->GetMessage());
            captions.push_back(box->GetTitle());
        }
        if (whileOpen)
            whileOpen();
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

class WindowTest : public EmulatedBusTest {
protected:
    void TearDown() override
    {
        CloseWindow();
        EmulatedBusTest::TearDown();
    }

    MainFrame& Open()
    {
        frame = new MainFrame("Tavrin USB FM transmitter");
        return *frame;
    }
    void CloseWindow()
    {
        if (frame) {
            frame->Destroy();
            frame = nullptr;
            gui::ProcessEvents();
        }
    }

    // Opens and validates: the two polls of the monitor.
    tavrin_emu::TransmitterModel& PlugAndValidate(const tavrin_emu::TransmitterConfig& config = Idle())
    {
        tavrin_emu::TransmitterModel& tx = Plug(config);
        frame->CheckDevice();
        frame->CheckDevice();
        EXPECT_EQ(MainFramePeek::DeviceState(*frame), 1) << Status();
        return tx;
    }

    wxString Status() const { return frame->GetStatusBar()->GetStatusText(0); }
    template <typename T>
    T* Control(int id) const
    {
        return dynamic_cast<T*>(frame->FindWindow(id));
    }
    FloatSpinCtrl* Frequency() const { return Control<FloatSpinCtrl>(ID_FREQUENCY); }
    // The text that the frequency entry shows.
    wxString ShownFrequency() const
    {
        for (wxWindow* child : Frequency()->GetChildren())
            if (auto* text = dynamic_cast<wxTextCtrl*>(child))
                return text->GetValue();
        return "(no text part)";
    }
    wxTextCtrl* RdsText() const { return Control<wxTextCtrl>(ID_RDS_TEXT); }

    // A click or a tick as the toolkit delivers it to the frame's event table.
    void Click(int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(frame->FindWindow(id));
        frame->ProcessWindowEvent(event);
    }
    void Tick(int id, bool checked)
    {
        auto* box = Control<wxCheckBox>(id);
        box->SetValue(checked);
        wxCommandEvent event(wxEVT_CHECKBOX, id);
        event.SetEventObject(box);
        event.SetInt(checked);
        frame->ProcessWindowEvent(event);
    }

    // Templates, so that the spin control's own colour (its text part's) is read.
    template <typename W>
    static bool IsYellow(W* w)
    {
        return w->GetBackgroundColour() == wxColour(255, 255, 0);
    }
    template <typename W>
    static bool IsWhite(W* w)
    {
        return w->GetBackgroundColour() == wxColour(255, 255, 255);
    }

    StderrCapture log;
    MainFrame* frame = nullptr;
};

// The window with a validated transmitter and its title timer stopped: a test changes
// what the title source shows, ticks the timer itself, and reads the entry and the
// text the radio assembled.
class TitleWindowTest : public WindowTest {
protected:
    struct TitleStep {
        const char* name;
        std::function<void()> action;
        const char* entry;  // UTF-8
        std::string radio;  // ISO-8859-1, as the radio assembled it
        bool sent;
    };

    void SetUp() override
    {
        WindowTest::SetUp();
        Open();
        tx = &PlugAndValidate();
        MainFramePeek::TitleTimer(*frame)->Stop();
        // The settle time has a test of its own; here a title goes at the tick that sees it.
        MainFramePeek::SetTitleSettleMs(*frame, 0);
    }

    // One tick of the title timer, and the looks again that a new title's settle time
    // asks for; the timer is left stopped, so that only the test ticks.
    void TickTitle()
    {
        wxTimer* timer = MainFramePeek::TitleTimer(*frame);
        for (int look = 0; look < 10; ++look) {
            wxTimerEvent tick(*timer);
            frame->OnCheckTitleTimer(tick);
            const bool settling = timer->IsRunning() && timer->IsOneShot();
            timer->Stop();
            if (!settling)
                break;
            wxMilliSleep(timer->GetInterval() + 10);
        }
    }

    // Each step's change and one tick: the entry, whether a text was sent once or not at
    // all, the radio's text, and the entry back to white.
    void RunTitleSteps(const std::vector<TitleStep>& steps)
    {
        for (const TitleStep& step : steps) {
            SCOPED_TRACE(step.name);
            step.action();
            const int before = tx->rds_texts_completed();
            TickTitle();
            EXPECT_EQ(RdsText()->GetValue(), wxString::FromUTF8(step.entry));
            EXPECT_EQ(tx->rds_texts_completed() - before, step.sent ? 1 : 0);
            EXPECT_EQ(tx->rds_text(), step.radio);
            EXPECT_TRUE(IsWhite(RdsText()));
        }
    }

    tavrin_emu::TransmitterModel* tx = nullptr;
};

#endif
