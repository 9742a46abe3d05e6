// The tool's window, measured like the minimal program (bench_probe.h). The transport
// is chosen by the third mode word:
//   startup | idle SECONDS WARMUP    on this computer's HID devices (no transmitter here)
//   idle-demo SECONDS WARMUP         on an emulated transmitter, validated during warm-up
//   idle-empty SECONDS WARMUP        on an emulated bus without devices that gives notice
//                                    of plugging, as udev's monitor does
//   poll64 POLLS                     CPU time of one device poll, waiting for a transmitter
//                                    among 64 HID interfaces of the emulated bus
// Every mode also prints the start-up profile: step_<step>_ms, the milliseconds from the
// end of the step before (the toolkit's own start-up for the first) to the end of each.
#include <algorithm>
#include <memory>

#include "bench_probe.h"
#include "emulated_bus.h"
#include "gui.h"
#include "hid_platform.h"

namespace {

const std::vector<uint8_t> kKeyboardLike = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,
    0xC0,
};

double process_cpu_ms()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

}  // namespace

class BenchWindowApp : public MyApp {
public:
    bool OnInit() override
    {
        last_step_ms_ = bench::ms_since_start();
        std::printf("step_toolkit_ms=%.1f\n", last_step_ms_);
        std::string mode = bench::arg(this, 1, "startup");
        if (mode == "idle-demo") {
            tavrin_emu::TransmitterConfig config;
            config.versions[0] = 1;
            config.versions[1] = 0;
            config.busy_after_plug_ms = 0;
            bus_.plug_transmitter(config);
            HIDSetPlatform(&bus_);
            mode = "idle";
        } else if (mode == "idle-empty") {
            HIDSetPlatform(&bus_);
            mode = "idle";
        } else if (mode == "poll64") {
            for (int i = 0; i < 64; ++i)
                bus_.plug_other(0x046d, static_cast<uint16_t>(0xc000 + i), kKeyboardLike);
            // Every poll searches, as where no notice of plugging can be had: the cost
            // of the search itself.
            bus_.give_change_notice(false);
            HIDSetPlatform(&bus_);
        }
        probe_ = std::make_unique<bench::Probe>(
            this, mode, std::atof(bench::arg(this, 2, "60").c_str()),
            std::atof(bench::arg(this, 3, "3").c_str()),
            [this](const std::string& m) { return m == "poll64" && Poll64(); });
        return MyApp::OnInit();
    }
    int OnExit() override
    {
        const int code = MyApp::OnExit();
        HIDSetPlatform(nullptr);
        probe_.reset();
        return code;
    }

    void StartupStep(const char* step) override
    {
        const double now = bench::ms_since_start();
        std::string key = step;
        std::replace(key.begin(), key.end(), ' ', '_');
        std::printf("step_%s_ms=%.1f\n", key.c_str(), now - last_step_ms_);
        last_step_ms_ = now;
    }

private:
    bool Poll64()
    {
        auto* frame = dynamic_cast<MainFrame*>(GetTopWindow());
        const int polls = std::max(1, std::atoi(bench::arg(this, 2, "200").c_str()));
        frame->CheckDevice();  // the first search fills caches: not a steady poll
        const double cpu0 = process_cpu_ms();
        const double wall0 = bench::monotonic_ms();
        for (int i = 0; i < polls; ++i)
            frame->CheckDevice();
        std::printf("poll_cpu_us=%.1f\npoll_wall_us=%.1f\n", (process_cpu_ms() - cpu0) * 1e3 / polls,
                    (bench::monotonic_ms() - wall0) * 1e3 / polls);
        bench::Probe::Finish();
        return true;
    }

    tavrin_emu::SystemClock clock_;
    tavrin_emu::EmulatedBus bus_{clock_};
    std::unique_ptr<bench::Probe> probe_;
    double last_step_ms_ = 0;
};

wxIMPLEMENT_APP(BenchWindowApp);
