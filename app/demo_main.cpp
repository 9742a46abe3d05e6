// The window on an emulated transmitter, for trying the tool without the hardware: a
// transmitter with current firmware is plugged in shortly after the window opens, and
// it measures a made-up band when a power scan is started.
#include "emulated_bus.h"
#include "gui.h"
#include "hid_platform.h"

namespace {

constexpr int kPlugDelayMs = 2000;

class DemoApp : public MyApp
{
public:
    bool OnInit() override
    {
        HIDSetPlatform(&m_bus);
        m_plugTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Plug(); });
        m_plugTimer.StartOnce(kPlugDelayMs);
        return MyApp::OnInit();
    }

    int OnExit() override
    {
        const int code = MyApp::OnExit();
        HIDSetPlatform(nullptr);
        return code;
    }

protected:
    const char* DesktopName() const override { return "invalid.tavrin.tavrin.Demo"; }

private:
    void Plug()
    {
        tavrin_emu::TransmitterConfig config;
        config.versions[0] = 1;  // firmware 1.0: every control
        config.versions[1] = 0;
        config.freq = 10000;
        config.preset[0] = 9870;
        config.preset[1] = 10420;
        std::fprintf(stderr, "tavrin-demo: plugging in an emulated transmitter\n");
        m_bus.plug_transmitter(config);
    }

    tavrin_emu::SystemClock m_clock;
    tavrin_emu::EmulatedBus m_bus{m_clock};
    wxTimer m_plugTimer;
};

} // namespace

wxIMPLEMENT_APP(DemoApp);
