// The steps that commands share on their way to the transmitter.
#include "session.h"

#include <vector>

#include "tavrin_devices.h"
#include "values.h"

namespace tavrinctl {

using tavrin::Access;
using tavrin::Transmitter;

namespace {

// The limit allows 120 sleeps of 250 ms, then one last look.
constexpr unsigned kReadyPollMs = 250;
constexpr unsigned kReadyLimitMs = 30 * 1000;
// A held transmitter is looked at again this often while a command waits for it.
constexpr unsigned kHeldPollMs = 100;
// An hour is 3,600,000 ms, which fits an unsigned once held_wait_ms has multiplied.
constexpr unsigned kHeldWaitMaxS = 3600;
}  // namespace

// Keeps references to the command, its line, the streams and the environment, so these must
// outlive the session. Nothing is opened yet; that is left to prepare or open_transmitter.
Session::Session(const Command& command, const CommandLine& cl, unsigned device,
                 std::istream& in, std::ostream& out, std::ostream& err,
                 std::function<void(unsigned)> sleep, const Environment& env)
    : command(command), cl(cl), device(device), in(in), out(out), err(err),
      sleep(std::move(sleep)), env(env), verbose_(cl.has("verbose"))
{
}

[[noreturn]] void Session::fail(const std::string& what) const
{
    throw Failure{what + ": " + tavrin_err_line()};
}

namespace {

// A --device beyond the list: which numbers there are.
std::string beyond_the_list_message(unsigned device, size_t found)
{
    // The caller has ruled out an empty list, for which found - 1 would wrap. With three found,
    // the text says 0 to 2.
    const std::string there = found == 1 ? std::string("there is only transmitter 0")
                                         : format("there are transmitters 0 to %zu", found - 1);
    return format("there is no transmitter %u; ", device) + there + " (see 'tavrinctl list')";
}

}  // namespace

std::string no_transmitter_message()
{
    return std::string("no transmitter found; ") + tavrin::no_transmitter_advice() +
           "; to try tavrinctl without one, use --emulate";
}

void Session::open_transmitter(unsigned wait_ms, bool* absent)
{
    // `waited` adds up the sleeps only, not the time the looks take. A wait_ms of 2000 gives up to
    // 21 looks with 20 sleeps between them; 0 gives a single look.
    for (unsigned waited = 0;; waited += kHeldPollMs) {
        // Listed afresh on each pass, so that a hold that ended or a transmitter unplugged
        // meanwhile is noticed.
        const std::vector<Transmitter> found = tavrin::find_transmitters();
        // Set before the throws below, so that a caller that catches the Failure can still read
        // it.
        if (absent)
            *absent = device >= found.size();
        if (found.empty())
            throw Failure{no_transmitter_message()};
        if (device >= found.size())
            throw Failure{beyond_the_list_message(device, found.size())};
        const Transmitter& t = found[device];
        device_path_ = t.path;
        const std::string which = format("transmitter %u (%s)", device, t.path.c_str());
        // Ready leaves the switch and goes on to the open. A hold goes round the loop again, while
        // a missing right or another error ends the wait at once, as waiting is meant for holds.
        switch (t.access) {
        case Access::Ready:
            break;
        case Access::HeldByOther:
            if (waited >= wait_ms)
                throw Failure{which + " is " + tavrin::describe(t), true, t.holder};
            sleep(kHeldPollMs);
            continue;
        case Access::NoPermission:
            throw Failure{"no access right to " + which + ": " + tavrin::no_access_advice()};
        case Access::Failed:
            throw Failure{which + " cannot be opened: " + t.error};
        }
        // Worked out from the same list that `device` was checked against, so number and index
        // belong to one look.
        const int index = tavrin::open_index(found, device);
        // When this keeps failing until the bound, the Failure comes from fail() and has `held`
        // unset, unlike that of a hold seen in the list.
        if (call([&] { return tavrin_open(index); }) == 0)
            return;
        // Taken by another program between the look and the open: looked at again, as a
        // hold, until the bound.
        if (waited >= wait_ms)
            fail("cannot open " + which);
        sleep(kHeldPollMs);
    }
}

void Session::close_transmitter()
{
    // call() keeps the result in a variable, which a void function cannot fill, hence the 0.
    call([] {
        tavrin_close();
        return 0;
    });
}

unsigned Session::held_wait_ms() const
{
    if (!cl.has("wait"))
        return kDefaultHeldWaitMs;
    // The bound is checked in seconds, before the multiplication: "5" becomes 5000, and "0" means
    // one look without waiting.
    const auto seconds = parse_uint(cl.value("wait"), kHeldWaitMaxS);
    if (!seconds)
        throw UsageError{
            format("wait must be a number of seconds from 0 to %u, not '", kHeldWaitMaxS) +
            shown_text(cl.value("wait")) + "'"};
    return *seconds * 1000;
}

void Session::prepare()
{
    prepare(held_wait_ms());
}

void Session::prepare(unsigned wait_ms)
{
    // A row that needs nothing runs without a transmitter, so versions() stays all zeros for it.
    if (command.need.kind == Need::kNothing)
        return;
    // The order matters: the versions come from the open transmitter, and the firmware test reads
    // what read_versions stored. A throw on the way leaves the closing to the caller, as
    // with_transmitter does with a guard made before this call.
    open_transmitter(wait_ms);
    if (!read_versions())
        fail("cannot read the firmware version");
    if (!has_needed_firmware())
        fail_old_firmware();
}

bool Session::read_versions()
{
    return call([&] { return tavrin_get_versions(&versions_); }) == 0;
}

bool Session::has_needed_firmware() const
{
    // Rows of any other kind pass without a look at versions_.
    return command.need.kind != Need::kFirmware ||
           tavrin_firmware_at_least(versions_, command.need.minimum);
}

[[noreturn]] void Session::fail_old_firmware() const
{
    // The feature and its minimum belong to a row of kind kFirmware, the only kind that
    // has_needed_firmware turns down.
    const tavrin_firmware need = command.need.minimum;
    throw Failure{format("this transmitter's firmware %u.%u has no %s; it needs %u.%u or later",
                         versions_.fw_major, versions_.fw_minor, command.need.feature, need.major,
                         need.minor)};
}

// A transmitter that has just been plugged in, or is scanning, says so in its busy
// byte; like the window, a command waits for it before changing anything.
void Session::wait_until_ready()
{
    for (unsigned waited = 0;; waited += kReadyPollMs) {
        tavrin_info info{};
        if (call([&] { return tavrin_get_info(&info); }) != 0)
            fail("cannot read the transmitter's state");
        if (info.busy == 0)
            return;
        // Tested after the busy byte, so that a transmitter that becomes ready by the last look
        // still passes.
        if (waited >= kReadyLimitMs)
            throw Failure{format("the transmitter stayed busy (busy byte %02X) for %u s",
                                 info.busy, kReadyLimitMs / 1000)};
        // Said on the first busy look only, not at each poll.
        if (waited == 0)
            err << "tavrinctl: waiting for the transmitter to be ready...\n" << std::flush;
        sleep(kReadyPollMs);
    }
}

}  // namespace tavrinctl
