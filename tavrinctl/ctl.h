// tavrinctl: the transmitter's commands for a shell or a script. The whole program
// lives behind tavrinctl_main, so tests can run it in-process on an emulated bus, with
// their own streams and a clock they advance instead of waiting.
#ifndef TAVRIN_TAVRINCTL_CTL_H
#define TAVRIN_TAVRINCTL_CTL_H

#include <functional>
#include <iosfwd>
#include <string>

#include "title.h"

class HIDPlatformOps;

namespace tavrinctl {

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct Environment {
    // The HID operations to use. nullptr: Linux hidraw, or a built-in emulated bus with
    // one transmitter when --emulate is given.
    HIDPlatformOps* platform = nullptr;
    // Waits between polls of the transmitter. nullptr: really sleep.
    std::function<void(unsigned ms)> sleep;
    // Draw the scan progress as a bar redrawn in place rather than as plain lines.
    bool progress_on_terminal = false;
    // Whether reading `in` met an error rather than its end, where the stream cannot
    // tell them apart (std::cin over the C library's stdin). nullptr: only in.bad().
    std::function<bool()> input_error;
    // How long gnuplot may take to draw the plot before it is stopped.
    unsigned plot_limit_s = 60;
    // Whether follow-title is to end, asked between its polls. nullptr: when SIGINT or
    // SIGTERM comes, which it then catches.
    std::function<bool()> stop_requested;
    // The time of day in front of follow-title's lines. nullptr: local time, "HH:MM:SS".
    std::function<std::string()> time_of_day;
    // How long follow-title lets a new title stay as it is before it sends it, as the
    // window does, so that a player's placeholder (its file name) never goes out.
    unsigned title_settle_ms = TITLE_SETTLE_MS;
    // serve: told the page's address once the server listens. serve ends, as
    // follow-title does, when stop_requested says so.
    std::function<void(const std::string& url)> serve_started;
};

// Runs one command line; returns the exit status. Results go to `out`, messages and
// the scan progress to `err`; `in` is read by `rds -`.
int tavrinctl_main(int argc, char** argv, std::istream& in, std::ostream& out,
                   std::ostream& err, const Environment& env = Environment());

}  // namespace tavrinctl

#endif
