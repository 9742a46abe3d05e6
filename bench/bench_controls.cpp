// What the toolkit costs for a window like the tool's, without the tool: a frame with
// the same kinds of controls (check boxes, buttons, a spin button beside a text entry,
// a gauge, a PNG picture and an icon, a status bar, static boxes) and nothing behind
// them. Measured like the tool's window (bench_probe.h). Mode idle-timer: idle with a
// timer of one second that does nothing, the toolkit's cost of the window's poll.
#include <wx/gauge.h>
#include <wx/mstream.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/wx.h>

#include <memory>
#include <string>

#include "bench_probe.h"
#include "images.h"

namespace {

wxBitmap Picture(const unsigned char* data, unsigned int length)
{
    wxMemoryInputStream stream(data, length);
    wxImage image(stream, wxBITMAP_TYPE_PNG);
    return image.IsOk() ? wxBitmap(image, -1) : wxBitmap();
}

class ControlsFrame : public wxFrame {
public:
    ControlsFrame() : wxFrame(nullptr, wxID_ANY, "controls")
    {
        CreateStatusBar(1);
        SetStatusText("Waiting for device connection...");
        wxIcon icon;
        icon.CopyFromBitmap(Picture(icon_png, icon_png_len));
        SetIcon(icon);
        auto* panel = new wxPanel(this);
        auto* top = new wxBoxSizer(wxHORIZONTAL);
        auto* left = new wxBoxSizer(wxVERTICAL);

        auto* tune = new wxStaticBoxSizer(wxVERTICAL, panel, "Tune Frequency");
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxCheckBox(panel, wxID_ANY, "TxOff"));
        row->Add(new wxTextCtrl(panel, wxID_ANY, "87.50"));
        row->Add(new wxSpinButton(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL));
        tune->Add(row);
        auto* presets = new wxBoxSizer(wxHORIZONTAL);
        for (const char* label : {"Preset 1", "Preset 2"}) {
            presets->Add(new wxButton(panel, wxID_ANY, label));
            presets->Add(new wxStaticText(panel, wxID_ANY, "87.50"));
        }
        tune->Add(presets);
        left->Add(tune, 0, wxEXPAND | wxALL, 5);

        auto* scan = new wxStaticBoxSizer(wxHORIZONTAL, panel, "PowerScan");
        scan->Add(new wxButton(panel, wxID_ANY, "Start"));
        scan->Add(new wxGauge(panel, wxID_ANY, 2050, wxDefaultPosition, wxSize(100, 20)));
        scan->Add(new wxButton(panel, wxID_ANY, "Report"));
        left->Add(scan, 0, wxEXPAND | wxALL, 5);

        auto* rds = new wxStaticBoxSizer(wxVERTICAL, panel, "RDS");
        auto* text = new wxBoxSizer(wxHORIZONTAL);
        text->Add(new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxSize(260, -1),
                                 wxTE_PROCESS_ENTER));
        text->Add(new wxButton(panel, wxID_ANY, "Send"));
        rds->Add(text);
        // Ticked, as the window starts them: GTK draws a tick from a symbolic SVG icon,
        // which brings in librsvg (some 6 MB).
        for (const char* label : {"Automatically send Winamp title", "Wrap words"}) {
            auto* box = new wxCheckBox(panel, wxID_ANY, label);
            box->SetValue(true);
            rds->Add(box);
        }
        left->Add(rds, 0, wxEXPAND | wxALL, 5);
        top->Add(left);

        auto* side = new wxBoxSizer(wxVERTICAL);
        side->Add(new wxStaticBitmap(panel, wxID_ANY, Picture(logo_png, logo_png_len)));
        side->Add(new wxButton(panel, wxID_ANY, "About"));
        side->Add(new wxButton(panel, wxID_ANY, "Quit"));
        top->Add(side, 0, wxALL, 5);
        panel->SetSizer(top);
        top->Fit(panel);
        Fit();
    }
};

}  // namespace

class ControlsApp : public wxApp {
public:
    bool OnInit() override
    {
        std::string mode = bench::arg(this, 1, "startup");
        if (mode == "idle-timer") {
            timer_.Bind(wxEVT_TIMER, [](wxTimerEvent&) {});
            timer_.Start(1000);
            mode = "idle";
        }
        probe_ = std::make_unique<bench::Probe>(this, mode,
                                                std::atof(bench::arg(this, 2, "60").c_str()),
                                                std::atof(bench::arg(this, 3, "3").c_str()));
        wxImage::AddHandler(new wxPNGHandler);
        auto* frame = new ControlsFrame;
        frame->Show(true);
        SetTopWindow(frame);
        return true;
    }
    int OnExit() override
    {
        probe_.reset();
        return wxApp::OnExit();
    }

private:
    std::unique_ptr<bench::Probe> probe_;
    wxTimer timer_;
};

wxIMPLEMENT_APP(ControlsApp);
