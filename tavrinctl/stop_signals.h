// A command that runs until it is stopped ends on SIGINT (Ctrl-C) or SIGTERM (as from a
// service manager) at a point of its choosing: the signals are held back while it works,
// so that no report exchange or bus call is cut short, and taken while it waits.
#ifndef TAVRIN_TAVRINCTL_STOP_SIGNALS_H
#define TAVRIN_TAVRINCTL_STOP_SIGNALS_H

#include <signal.h>

namespace tavrinctl {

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
    // Waits `ms`, less when one of the signals comes or has come.
    void wait(unsigned ms);

private:
    struct sigaction old_int_, old_term_;
    sigset_t old_mask_;
};

}  // namespace tavrinctl

#endif
