// The floor of any wxWidgets tool: one empty frame, built like the tool and measured
// the same way (bench_probe.h).
#include <wx/frame.h>

#include <memory>

#include "bench_probe.h"

class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        probe_ = std::make_unique<bench::Probe>(this, bench::arg(this, 1, "startup"),
                                                std::atof(bench::arg(this, 2, "60").c_str()),
                                                std::atof(bench::arg(this, 3, "3").c_str()));
        auto* frame = new wxFrame(nullptr, wxID_ANY, "minimal");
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
};

wxIMPLEMENT_APP(MinimalApp);
