// tavrinctl's entry: the command line read, the platform chosen (the system's HID, or
// the emulated bus of --emulate), and the command's row run: its first checks, its
// argument count, then its function; each way it fails becomes a message and a status.
#include "ctl.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "emulated_bus.h"
#include "hid_platform.h"
#include "session.h"
#include "tavrin.h"
#include "values.h"

namespace tavrinctl {

namespace {

// Selects the platform before the session record exists and gives the default back
// after the record is gone, so that an in-process caller finds the transport as it was.
class LibrarySession {
public:
    explicit LibrarySession(HIDPlatformOps* ops)
    {
        HIDSetPlatform(ops);
        tavrin_init();
    }
    ~LibrarySession()
    {
        tavrin_done();
        HIDSetPlatform(nullptr);
    }
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;
};

// The transmitter of --emulate: ready at once, and a scan of a couple of seconds.
tavrin_emu::TransmitterConfig demo_transmitter()
{
    tavrin_emu::TransmitterConfig config;
    config.busy_after_plug_ms = 0;
    config.scan_ms_per_channel = 10;
    return config;
}

int usage_error(std::ostream& err, const std::string& message, const std::string& command)
{
    err << "tavrinctl: " << message << "\n"
        << "Try 'tavrinctl " << (command.empty() ? "" : command + " ")
        << "--help' for more information.\n";
    return kExitUsage;
}

// The results' stream buffer, passed through, keeping the system's reason for the first
// write that failed: by the time the failure is told, errno has long been overwritten.
class ReasonKeepingBuffer : public std::streambuf {
public:
    explicit ReasonKeepingBuffer(std::streambuf* to) : to_(to) {}

    // errno of the first failed write; -1 when it set none, 0 when none failed.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        errno = 0;
        const int_type written = to_->sputc(traits_type::to_char_type(c));
        if (traits_type::eq_int_type(written, traits_type::eof()))
            keep_error();
        return written;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        errno = 0;
        const std::streamsize written = to_->sputn(s, n);
        if (written < n)
            keep_error();
        return written;
    }
    int sync() override
    {
        errno = 0;
        const int result = to_->pubsync();
        if (result != 0)
            keep_error();
        return result;
    }

private:
    void keep_error()
    {
        if (error_ == 0)
            error_ = errno != 0 ? errno : -1;
    }

    std::streambuf* to_;
    int error_ = 0;
};

// --device, as 'tavrinctl list' numbers the transmitters; 0 when not given.
unsigned device_option(const CommandLine& cl)
{
    if (!cl.has("device"))
        return 0;
    const auto n = parse_uint(cl.value("device"), TAVRIN_MAX_INTERFACES - 1);
    if (!n)
        throw UsageError{"device must be a number from 0 to " +
                         std::to_string(TAVRIN_MAX_INTERFACES - 1) + ", not " +
                         quoted(cl.value("device"))};
    return *n;
}

void check_argument_count(const Command& command, const std::vector<std::string>& args)
{
    if (args.size() < command.min_args)
        throw UsageError{std::string(command.name) + " needs " + command.missing};
    if (args.size() > command.max_args)
        throw UsageError{"too many arguments for " + std::string(command.name) + ": " +
                         quoted(args[command.max_args])};
}

int run_command(Session& s)
{
    if (s.command.check_first)
        s.command.check_first(s.cl);
    check_argument_count(s.command, s.cl.args);
    return s.command.run(s);
}

// The command line, run; the exit status.
int run_command_line(int argc, char** argv, std::istream& in, std::ostream& out,
                     std::ostream& err, const Environment& env)
{
    CommandLine cl;
    try {
        cl = parse_command_line(argc, argv);
    } catch (const UsageError& e) {
        return usage_error(err, e.message, find_command(e.command) ? e.command : "");
    }
    if (cl.has("version")) {
        out << "tavrinctl " << TAVRIN_VERSION << "\n";
        return kExitOk;
    }
    if (cl.command.empty()) {
        if (cl.has("help")) {
            print_general_help(out);
            return kExitOk;
        }
        return usage_error(err, "no command given; the commands are " + command_names(), "");
    }
    const Command* command = find_command(cl.command);
    if (!command)
        return usage_error(
            err, "unknown command " + quoted(cl.command) + "; the commands are " + command_names(),
            "");
    if (cl.has("help")) {
        print_command_help(out, *command);
        return kExitOk;
    }
    try {
        check_options_belong(cl, *command);
    } catch (const UsageError& e) {
        return usage_error(err, e.message, command->name);
    }

    tavrin_emu::SystemClock clock;
    std::unique_ptr<tavrin_emu::EmulatedBus> bus;
    HIDPlatformOps* platform = env.platform;
    if (!platform && cl.has("emulate")) {
        bus = std::make_unique<tavrin_emu::EmulatedBus>(clock);
        bus->plug_transmitter(demo_transmitter());
        platform = bus.get();
    }
    if (!platform)
        platform = &HIDSystemPlatform();
    std::function<void(unsigned)> sleep = env.sleep;
    if (!sleep)
        sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    LibrarySession library(platform);
    try {
        Session session(*command, cl, device_option(cl), in, out, err, sleep, env);
        return run_command(session);
    } catch (const UsageError& e) {
        return usage_error(err, e.message, command->name);
    } catch (const Failure& e) {
        err << "tavrinctl: " << e.message << "\n";
        return kExitFailed;
    }
}

}  // namespace

int tavrinctl_main(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
                   const Environment& env)
{
    ReasonKeepingBuffer results_buffer(out.rdbuf());
    std::ostream results(&results_buffer);
    const int status = run_command_line(argc, argv, in, results, err, env);
    // Results that never reached their reader (a full disk, a closed output) are a
    // failure, whatever the command did.
    results.flush();
    if (results && results_buffer.error() == 0)
        return status;
    const int error = results_buffer.error();
    err << "tavrinctl: write error" << (error > 0 ? std::string(": ") + std::strerror(error) : "")
        << "\n";
    return kExitFailed;
}

}  // namespace tavrinctl
