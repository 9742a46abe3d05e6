// Writes the pictures of the window that the README shows, from the real window on an
// emulated transmitter: validated, with a frequency waiting to be sent, after a power
// scan, and the About box. Run it under a display with a window manager, with the
// folder for the pictures as the only argument (make screenshots does):
//   xvfb-run -a -s "-screen 0 800x600x24" build/bin/window_screenshots docs
// It reads the screen with ImageMagick's import; under Wayland (a compositor nested in
// the X display, as tests/wayland/mutter-session.sh runs it) the whole of its screen.
#include <wx/modalhook.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "emulated_bus.h"
#include "floatspin.h"
#include "gui.h"
#include "i18n.h"
#include "library_reset.h"
#include "report.h"
#include "screen_capture.h"

namespace {

// Notes the modal box that opens, so that a timer can read the screen while it shows.
class BoxWatcher : public wxModalDialogHook
{
public:
    BoxWatcher() { Register(); }
    ~BoxWatcher() override { Unregister(); }
    wxDialog* open = nullptr;

protected:
    int Enter(wxDialog* dialog) override
    {
        open = dialog;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { open = nullptr; }
};

class ScreenshotApp : public wxApp
{
public:
    bool OnInit() override
    {
        if (argc != 2) {
            std::fprintf(stderr, "usage: window_screenshots <folder>\n");
            return false;
        }
        m_folder = argv[1];
        // In the language of LANGUAGE, as the tool itself starts.
        SetUpTranslations();
        reset_library(&m_bus);
        setup_report_conf();

        tavrin_emu::TransmitterConfig config;
        config.busy_after_plug_ms = 0;
        config.versions[0] = 1;
        config.versions[1] = 0;
        config.preset[0] = 9870;
        config.preset[1] = 10420;
        m_bus.plug_transmitter(config);

        m_frame = new MainFrame(_("Tavrin USB FM transmitter"));
        m_frame->Move(0, 0);
        m_frame->Show();
        m_frame->CheckDevice();
        m_frame->CheckDevice();

        m_steps = {
            [this] { Capture("window.png"); },
            [this] {
                // A change that waits for its second: the yellow entry.
                auto* frequency = wxDynamicCast(m_frame->FindWindow(ID_FREQUENCY), FloatSpinCtrl);
                frequency->SetValue(99.95);
                frequency->DoSendEvent();
            },
            [this] { Capture("window-pending.png"); },
            [this] {
                auto* text = wxDynamicCast(m_frame->FindWindow(ID_RDS_TEXT), wxTextCtrl);
                text->SetValue(wxString::FromUTF8("Sigur R\xC3\xB3s \xE2\x80\x93 Hopp\xC3\xADpolla"));
                m_frame->SendRDS();
                wxCommandEvent start(wxEVT_BUTTON, ID_POWER_SCAN_START);
                m_frame->ProcessWindowEvent(start);
                m_clock.advance(60000);
                m_frame->CheckPowerScan();
            },
            [this] { Capture("window-scan.png"); },
            [this] {
                // The box is modal: the next steps run from inside its event loop.
                m_timer.StartOnce(kStepMs);
                wxCommandEvent about(wxEVT_BUTTON, ID_ABOUT);
                m_frame->ProcessWindowEvent(about);
                // The box is gone: now the window may close.
                m_timer.StartOnce(kStepMs);
            },
            [this] {
                if (m_boxes.open)
                    CaptureBox("about.png");
                wxUIActionSimulator().Char(WXK_RETURN);
            },
            [this] { m_frame->Close(true); },
        };
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
        m_timer.StartOnce(kStepMs);
        return true;
    }

    int OnExit() override
    {
        end_library();
        return m_result;
    }

private:
    static constexpr int kStepMs = 700;
    // The step that opens the About box: the box's own loop runs the step after it, which
    // closes the box. That one starts no timer, so that a slow picture cannot let the window
    // close (and delete the box with it) while the box is still open.
    static constexpr size_t kAboutStep = 5;

    void Step()
    {
        if (m_next >= m_steps.size())
            return;
        const size_t step = m_next++;
        if (m_next < m_steps.size() && step != kAboutStep && step != kAboutStep + 1)
            m_timer.StartOnce(kStepMs);
        m_steps[step]();
    }

    // The window's rectangle in the screen's pixels, which at scale 2 (GDK_SCALE=2) are
    // twice the window's own units. A Wayland window does not know where it is: there the
    // whole screen of the compositor is taken, with the window and its title bar on it.
    void Capture(const char* name)
    {
        if (wxGetDisplayInfo().type == wxDisplayWayland) {
            CaptureBox(name);
            return;
        }
        const double scale = m_frame->GetContentScaleFactor();
        const wxPoint at = m_frame->GetScreenPosition();
        const wxSize size = m_frame->GetSize();
        const wxRect rect(wxRound(at.x * scale), wxRound(at.y * scale), wxRound(size.x * scale),
                          wxRound(size.y * scale));
        if (!gui::CaptureRootWindow(rect, m_folder + "/" + name))
            m_result = 1;
    }

    // The box with the window behind it: the whole screen, which the caller may trim.
    void CaptureBox(const char* name)
    {
        const wxRect screen(wxPoint(0, 0), wxGetDisplaySize());
        if (!gui::CaptureRootWindow(screen, m_folder + "/" + name))
            m_result = 1;
    }

    wxString m_folder;
    tavrin_emu::ManualClock m_clock;
    tavrin_emu::EmulatedBus m_bus{m_clock};
    MainFrame* m_frame = nullptr;
    BoxWatcher m_boxes;
    wxTimer m_timer;
    std::vector<std::function<void()>> m_steps;
    size_t m_next = 0;
    int m_result = 0;
};

} // namespace

wxIMPLEMENT_APP(ScreenshotApp);
