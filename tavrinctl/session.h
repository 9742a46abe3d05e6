// What every command has at hand: its row, its command line and streams, and the
// transmitter it chose, with the steps before a change (open it, check its firmware,
// wait until it is ready) and the library's calls with what the transport prints on
// the way kept back.
#ifndef TAVRIN_TAVRINCTL_SESSION_H
#define TAVRIN_TAVRINCTL_SESSION_H

#include <functional>
#include <iosfwd>
#include <ostream>
#include <string>

#include "command_line.h"
#include "hid_platform.h"
#include "commands.h"
#include "ctl.h"
#include "library_output.h"
#include "tavrin.h"

namespace tavrinctl {

// The transmitter, a file or gnuplot failed; the message says what and why.
struct Failure {
    std::string message;
    // Another program holds the transmitter; who, as far as this user may see.
    bool held = false;
    HIDHolder holder{};
};

// How long a command waits for a transmitter held by another program when --wait is
// not given: a command's or follow-title's hold lasts a moment.
constexpr unsigned kDefaultHeldWaitMs = 2000;

// That none is present, and what to check on this system.
std::string no_transmitter_message();

class Session {
public:
    Session(const Command& command, const CommandLine& cl, unsigned device, std::istream& in,
            std::ostream& out, std::ostream& err, std::function<void(unsigned)> sleep,
            const Environment& env);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Command& command;
    const CommandLine& cl;
    const unsigned device;  // the transmitter's number, as 'tavrinctl list' shows it
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Waits between polls of the transmitter.
    const std::function<void(unsigned ms)> sleep;
    const Environment& env;

    // Opens the transmitter. One held by another program is looked at again until it is
    // free, for `wait_ms` at most, then a Failure with `held` set names the holder.
    // *absent, when given, tells a missing transmitter from one that would not open.
    void open_transmitter(unsigned wait_ms, bool* absent = nullptr);
    void close_transmitter();
    // --wait in milliseconds, kDefaultHeldWaitMs when not given.
    unsigned held_wait_ms() const;
    // What the command's row needs: the transmitter open (waiting out a hold for
    // held_wait_ms), its versions read (the compatibility test of the window as well)
    // and, for a feature of later firmware, that it has it.
    void prepare();
    // The same, waiting out a hold for wait_ms instead.
    void prepare(unsigned wait_ms);
    // prepare(wait_ms), then fn, then the transmitter closed however fn ends: one
    // exchange with a transmitter that other programs share, as a request of a
    // long-running command makes it.
    template <class Fn>
    auto with_transmitter(unsigned wait_ms, Fn fn) -> decltype(fn())
    {
        struct Closed {
            Session& s;
            ~Closed() { s.close_transmitter(); }
        } closed{*this};
        prepare(wait_ms);
        return fn();
    }
    // false, with the library's error text set, when the versions cannot be read.
    bool read_versions();
    bool has_needed_firmware() const;
    [[noreturn]] void fail_old_firmware() const;
    void wait_until_ready();
    // A Failure with the library's error text.
    [[noreturn]] void fail(const std::string& what) const;

    const std::string& device_path() const { return device_path_; }
    const tavrin_versions& versions() const { return versions_; }

    // A library call; what the transport printed on the way is shown only on request.
    template <class Fn>
    auto call(Fn fn) -> decltype(fn())
    {
        decltype(fn()) result{};
        const std::string printed = printed_by([&] { result = fn(); });
        if (verbose_)
            err << printed << std::flush;
        return result;
    }

private:
    const bool verbose_;
    std::string device_path_;
    tavrin_versions versions_{};
};

}  // namespace tavrinctl

#endif
