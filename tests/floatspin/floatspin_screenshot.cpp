// Shows the frequency entry as the main window builds it (width 95, then range
// 87.5 to 108, increment 0.05, format "%.2lf") at 108.00, and writes a PNG of
// it to the path given as the only argument. Run it under a display, e.g.
//   xvfb-run -a build/bin/floatspin_screenshot docs/floatspin.png
// It reads the screen with ImageMagick's import.
#include "floatspin.h"
#include "screen_capture.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>

namespace {

class ScreenshotApp : public wxApp
{
public:
    bool OnInit() override
    {
        if (argc != 2)
        {
            std::fprintf(stderr, "usage: floatspin_screenshot <output.png>\n");
            return false;
        }
        m_output = argv[1];

        auto* frame = new wxFrame(nullptr, wxID_ANY, "FloatSpinCtrl", wxPoint(0, 0));
        m_panel = new wxPanel(frame);
        m_entry = new FloatSpinCtrl(m_panel, 6004, wxEmptyString, wxDefaultPosition,
                                        wxSize(95, -1), 0, 0.0, 100.0, 0.0, 1.0, -1);
        m_entry->SetRange(87.5, 108.0);
        m_entry->SetIncrement(0.05);
        m_entry->SetFormat("%.2lf");
        m_entry->SetValue(108.0);

        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(m_panel, wxID_ANY, "Frequency (MHz)"), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 10);
        row->Add(m_entry, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 10);
        m_panel->SetSizer(row);
        row->Fit(m_panel);
        row->Fit(frame);
        frame->Show();

        // Time for the window to be mapped and drawn before the screen is read.
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); });
        m_timer.StartOnce(500);
        return true;
    }

    int OnExit() override { return m_result; }

private:
    // First tick: the text has the focus and is all selected; show it plainly,
    // with the caret after the last digit. Second tick: read the screen.
    void OnTimer()
    {
        if (!m_caretPlaced)
        {
            auto* text = wxDynamicCast(m_entry->FindWindow("text"), wxTextCtrl);
            text->SetInsertionPointEnd();
            m_caretPlaced = true;
            m_timer.StartOnce(300);
            return;
        }
        Capture();
    }

    void Capture()
    {
        const wxRect rect(m_panel->GetScreenPosition(), m_panel->GetSize());
        m_result = gui::CaptureRootWindow(rect, m_output) ? 0 : 1;
        GetTopWindow()->Close();
    }

    wxString m_output;
    wxPanel* m_panel = nullptr;
    FloatSpinCtrl* m_entry = nullptr;
    bool m_caretPlaced = false;
    wxTimer m_timer;
    int m_result = 1;
};

} // namespace

wxIMPLEMENT_APP(ScreenshotApp);
