// The measuring part of the window benchmarks, shared by the tool's window and the
// minimal toolkit program it is compared with, so that both are measured the same way.
// After the first idle event that follows Show it prints key=value lines on standard
// output and closes the program:
//   startup              startup_ms (from process start) and hwm_kb one second later
//   idle SECONDS         cpu_ms and wakeups over SECONDS, after WARMUP seconds
#ifndef TAVRIN_BENCH_PROBE_H
#define TAVRIN_BENCH_PROBE_H

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace bench {

inline double monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Milliseconds since the process started: from the launcher's clock when it passes it
// (TAVRIN_BENCH_T0_MS, monotonic), else from the start time in /proc/self/stat.
inline double ms_since_start()
{
    if (const char* t0 = std::getenv("TAVRIN_BENCH_T0_MS"))
        return monotonic_ms() - std::atof(t0);
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long start_ticks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            start_ticks = std::stoull(field);
    timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double now_ms = boot.tv_sec * 1e3 + boot.tv_nsec / 1e6;
    return now_ms - start_ticks * 1e3 / sysconf(_SC_CLK_TCK);
}

inline long vm_hwm_kb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct Usage {
    double cpu_ms;
    long wakeups;  // voluntary context switches: the times the process went to sleep
};

inline Usage usage_now()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                       (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    return {cpu, ru.ru_nvcsw};
}

// Bound to the application's idle events; acts on the first one.
class Probe : public wxEvtHandler {
public:
    // `mode` and `seconds` from the command line; `extra` runs at the first idle event
    // for modes of the program's own (it returns true when it took the mode).
    Probe(wxApp* app, std::string mode, double seconds, double warmup,
          std::function<bool(const std::string&)> extra = nullptr)
        : app_(app), mode_(std::move(mode)), seconds_(seconds), warmup_(warmup),
          extra_(std::move(extra))
    {
        app_->Bind(wxEVT_IDLE, &Probe::OnIdle, this);
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
    }

    static void Finish()
    {
        std::fflush(stdout);
        if (wxWindow* top = wxTheApp->GetTopWindow())
            top->Close(true);
        else
            wxTheApp->ExitMainLoop();
    }

private:
    void OnIdle(wxIdleEvent& event)
    {
        event.Skip();
        if (seen_)
            return;
        seen_ = true;
        std::printf("startup_ms=%.1f\n", ms_since_start());
        if (extra_ && extra_(mode_))
            return;
        if (mode_ == "startup") {
            step_ = 1;
            timer_.StartOnce(1000);
        } else if (mode_ == "idle") {
            step_ = 2;
            timer_.StartOnce(static_cast<int>(warmup_ * 1000));
        } else {
            std::printf("error=unknown mode %s\n", mode_.c_str());
            Finish();
        }
    }

    void Step()
    {
        if (step_ == 1) {
            std::printf("hwm_kb=%ld\n", vm_hwm_kb());
            Finish();
        } else if (step_ == 2) {
            start_ = usage_now();
            start_ms_ = monotonic_ms();
            step_ = 3;
            timer_.StartOnce(static_cast<int>(seconds_ * 1000));
        } else if (step_ == 3) {
            const Usage end = usage_now();
            const double s = (monotonic_ms() - start_ms_) / 1e3;
            std::printf("seconds=%.2f\ncpu_ms=%.2f\nwakeups=%ld\nhwm_kb=%ld\n", s,
                        end.cpu_ms - start_.cpu_ms, end.wakeups - start_.wakeups, vm_hwm_kb());
            Finish();
        }
    }

    wxApp* app_;
    std::string mode_;
    double seconds_;
    double warmup_;
    std::function<bool(const std::string&)> extra_;
    bool seen_ = false;
    int step_ = 0;
    wxTimer timer_;
    Usage start_{};
    double start_ms_ = 0;
};

// argv[1] is the mode, argv[2] the seconds of an idle measurement.
inline std::string arg(const wxApp* app, int i, const char* fallback)
{
    return app->argc > i ? std::string(app->argv[i].utf8_str()) : fallback;
}

}  // namespace bench

#endif
