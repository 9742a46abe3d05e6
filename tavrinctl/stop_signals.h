// A command that runs until it is stopped ends on SIGINT (Ctrl-C) or SIGTERM (as from a
// service manager) at a point of its choosing: the signals are held back while it works,
// so that no report exchange or bus call is cut short, and taken while it waits. On
// Windows, Ctrl-C, Ctrl-Break and the console's closing are the signals
// (stop_signals_windows.cpp).
#ifndef TAVRIN_TAVRINCTL_STOP_SIGNALS_H
#define TAVRIN_TAVRINCTL_STOP_SIGNALS_H

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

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

// What ends a command that runs until it is stopped: the caller's own question when it
// brings one (the tests), else the two signals, caught for as long as this lives.
class StopRequest {
public:
    explicit StopRequest(std::function<bool()> asked) : asked_(std::move(asked))
    {
        if (!asked_)
            signals_.emplace();
    }
    bool operator()() const { return asked_ ? asked_() : signals_->requested(); }
    // The signals to wait on; nullptr when the caller asks instead.
    StopSignals* signals() { return signals_ ? &*signals_ : nullptr; }

private:
    std::function<bool()> asked_;
    std::optional<StopSignals> signals_;
};

}  // namespace tavrinctl

#endif
