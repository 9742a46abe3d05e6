// SIGINT and SIGTERM as a request to stop, taken only while the command waits.
#include "stop_signals.h"

#include <poll.h>

#include <ctime>

namespace tavrinctl {

namespace {

volatile sig_atomic_t stop_signal_came = 0;

void on_stop_signal(int)
{
    stop_signal_came = 1;
}

}  // namespace

StopSignals::StopSignals()
{
    stop_signal_came = 0;
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    // Threads started from here on (GLib's bus worker) inherit the mask, so that the
    // signals reach this thread only, in wait().
    pthread_sigmask(SIG_BLOCK, &held, &old_mask_);
}

StopSignals::~StopSignals()
{
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
}

bool StopSignals::requested() const
{
    return stop_signal_came != 0;
}

void StopSignals::wait(unsigned ms)
{
    if (stop_signal_came)
        return;
    // The signals are let in only for the wait itself, atomically with it: one that
    // came while the command worked ends the wait at once.
    sigset_t during = old_mask_;
    sigdelset(&during, SIGINT);
    sigdelset(&during, SIGTERM);
    const timespec timeout{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    ppoll(nullptr, 0, &timeout, &during);
}

}  // namespace tavrinctl
