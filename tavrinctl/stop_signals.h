// A command that runs until it is stopped ends on SIGINT (Ctrl-C) or SIGTERM (as from a
// service manager) at a point of its choosing: the signals are held back while it works,
// so that no report exchange or bus call is cut short, and taken while it waits. On
// Windows, Ctrl-C, Ctrl-Break and the console's closing are the signals
// (stop_signals_windows.cpp).
#ifndef TAVRIN_TAVRINCTL_STOP_SIGNALS_H
#define TAVRIN_TAVRINCTL_STOP_SIGNALS_H

#include <cstddef>
#include <memory>

struct pollfd;

namespace tavrinctl {

// A wait without a time limit.
constexpr unsigned kWaitNoLimit = ~0u;

class StopSignals {
public:
    // Catches the two signals and holds them back until wait() or the end.
    StopSignals();
    // The handlers and the signal mask as they were; a signal that came is not lost
    // but was taken.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool requested() const;
    // Waits `ms` (kWaitNoLimit: without limit), less when one of the signals comes or
    // has come.
    void wait(unsigned ms) { wait(ms, nullptr, 0); }
    // The same, also ended by one of `fds` being ready, as poll() tells it. Only POSIX
    // systems have them; elsewhere count must be 0.
    void wait(unsigned ms, pollfd* fds, size_t count);

private:
    // What was there before: the handlers and the signal mask on POSIX systems, the
    // console control handler on Windows.
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace tavrinctl

#endif
