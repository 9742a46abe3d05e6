// SIGINT and SIGTERM as a request to stop, taken only while the command waits.
#include "stop_signals.h"

#include <poll.h>
#include <signal.h>

#include <ctime>

namespace tavrinctl {

namespace {

volatile sig_atomic_t stop_signal_came = 0;

void on_stop_signal(int)
{
    stop_signal_came = 1;
}

}  // namespace

struct StopSignals::Saved {
    struct sigaction old_int, old_term;
    sigset_t old_mask;
};

StopSignals::StopSignals() : saved_(new Saved)
{
    stop_signal_came = 0;
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &saved_->old_int);
    sigaction(SIGTERM, &action, &saved_->old_term);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    // Threads started from here on (GLib's bus worker) inherit the mask, so that the
    // signals reach this thread only, in wait().
    pthread_sigmask(SIG_BLOCK, &held, &saved_->old_mask);
}

StopSignals::~StopSignals()
{
    pthread_sigmask(SIG_SETMASK, &saved_->old_mask, nullptr);
    sigaction(SIGINT, &saved_->old_int, nullptr);
    sigaction(SIGTERM, &saved_->old_term, nullptr);
}

bool StopSignals::requested() const
{
    return stop_signal_came != 0;
}

void StopSignals::wait(unsigned ms, pollfd* fds, size_t count)
{
    if (stop_signal_came)
        return;
    // The signals are let in only for the wait itself, atomically with it: one that
    // came while the command worked ends the wait at once.
    sigset_t during = saved_->old_mask;
    sigdelset(&during, SIGINT);
    sigdelset(&during, SIGTERM);
    const timespec timeout{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    ppoll(fds, count, ms == kWaitNoLimit ? nullptr : &timeout, &during);
}

}  // namespace tavrinctl
