// Options, output and life of the programs that plug emulated transmitters in.
#include "front_end.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin_emu {

namespace {

// Turns the command line into one configuration, plugs that many copies of it into a bus obtained
// from the caller's factory, then sleeps until a signal ends the run. Parsing finishes before the
// bus is made, so a bad option exits with nothing plugged in. After that the bus's own thread
// answers the host, and the main thread only sets up refusals, prints and waits. The signals have
// to be blocked before the bus exists, because its constructor starts that thread.
const char kOptions[] =
    "\n"
    "  --count N          plug N transmitters (1 to 8, default 1)\n"
    "  --old-firmware     firmware 0.5: no report 10, the 21-byte report 3\n"
    "  --layout L         report 3 layout: current (11 bytes) or earlier (21 bytes)\n"
    "  --no-versions      no report 10 (as firmware before 0.7)\n"
    "  --firmware X.Y     firmware version in the version record (default 0.9)\n"
    "  --busy MS          busy time after plugging in, in ms (default 1500)\n"
    "  --freq MHZ         frequency at plug-in (default 100.00)\n"
    "  --serial TEXT      serial number; a number is appended when N > 1\n"
    "  --refuse-get ID    refuse every read of feature report ID (1 to 255)\n"
    "  --refuse-set ID    refuse every write of feature report ID (1 to 255)\n"
    "  --verbose          print every report that crosses, byte for byte\n"
    "  --help             this text\n";

// Being noreturn, it lets callers use a value straight after their check without an else branch.
[[noreturn]] void usage_error(const FrontEnd& fe, const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n%s%s", fe.program, what.c_str(), fe.summary, kOptions);
    std::exit(2);
}

long number_in(const FrontEnd& fe, const char* text, long lo, long hi, const std::string& option)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters such as "5x", and values outside lo to hi. A number
    // too large for long is clamped by strtol and then fails the range check.
    if (end == text || *end || v < lo || v > hi)
        usage_error(fe, option + " wants a number from " + std::to_string(lo) + " to " +
                            std::to_string(hi));
    return v;
}

void parse_firmware(const FrontEnd& fe, const char* text, TransmitterConfig* config)
{
    unsigned major, minor;
    char tail;
    // The extra %c catches trailing text: "0.9" converts two items and passes, "0.9x" converts
    // three and "0" only one, so both are refused.
    if (std::sscanf(text, "%u.%u%c", &major, &minor, &tail) != 2 || major > 255 || minor > 255)
        usage_error(fe, "--firmware wants X.Y, for example 0.9");
    config->versions[0] = static_cast<uint8_t>(major);
    config->versions[1] = static_cast<uint8_t>(minor);
}

// Runs on the bus's serving thread while the bus holds its mutex, so it must not call bus methods
// that take that lock.
struct Printer {
    const char* program;
    void operator()(int number, const ReportRecord& r) const
    {
        std::printf("%s: #%d %s%s", program, number, r.kind == ReportRecord::Set ? "set" : "get",
                    r.ok ? "" : " (refused)");
        for (uint8_t b : r.bytes)
            std::printf(" %02x", b);
        std::printf("\n");
        std::fflush(stdout);
    }
};

}  // namespace

FrontEndOptions parse_front_end_options(const FrontEnd& fe, int argc, char** argv)
{
    FrontEndOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances i past the value it returns, so the loop does not read that value as an option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage_error(fe, a + " wants a value");
            return argv[++i];
        };
        if (a == "--help") {
            std::printf("%s%s", fe.summary, kOptions);
            std::exit(0);
        } else if (a == "--count") {
            o.count = static_cast<int>(number_in(fe, value(), 1, 8, a));
        } else if (a == "--old-firmware") {
            // Replaces the whole configuration, so order matters: "--old-firmware --freq 99" keeps
            // 99.00 MHz, while a --freq given earlier is overwritten. The count, verbosity and
            // refusal lists lie outside config and survive.
            o.config = earlier_firmware_config();
        } else if (a == "--layout") {
            std::string l = value();
            if (l == "current")
                o.config.layout = InfoLayout::Current;
            else if (l == "earlier")
                o.config.layout = InfoLayout::Earlier;
            else
                usage_error(fe, "--layout wants current or earlier");
        } else if (a == "--no-versions") {
            o.config.has_versions_report = false;
        } else if (a == "--firmware") {
            parse_firmware(fe, value(), &o.config);
        } else if (a == "--busy") {
            o.config.busy_after_plug_ms =
                static_cast<uint64_t>(number_in(fe, value(), 0, 600000, a));
        } else if (a == "--freq") {
            // Text that is not a number gives 0 here and so fails the range check.
            double mhz = std::atof(value());
            if (mhz < 87.5 || mhz > 108.0)
                usage_error(fe, "--freq wants 87.50 to 108.00");
            // Stored in units of 10 kHz; adding 0.5 rounds, so 102.8 becomes 10280 even if the
            // product lands just below it.
            o.config.freq = static_cast<uint16_t>(mhz * 100 + 0.5);
        } else if (a == "--serial") {
            o.config.serial = value();
        } else if (a == "--refuse-get" || a == "--refuse-set") {
            auto id = static_cast<uint8_t>(number_in(fe, value(), 1, 255, a));
            (a == "--refuse-get" ? o.refuse_get : o.refuse_set).push_back(id);
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            usage_error(fe, "unknown option " + a);
        }
    }
    return o;
}

int front_end_main(const FrontEnd& fe, int argc, char** argv)
{
    FrontEndOptions options = parse_front_end_options(fe, argc, argv);

    // Signals are taken with sigwait below; the serving thread inherits the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // Declared before the bus so that it is destroyed after it: the models keep a reference to
    // this clock.
    SystemClock clock;
    std::unique_ptr<KernelBus> bus = fe.make_bus(clock);
    // Without this each model's log would grow for as long as the program runs. This and the hook
    // are set before any device is plugged in, as the serving thread reads both without a lock.
    bus->keep_log = false;
    if (options.verbose)
        bus->after_exchange = Printer{fe.program};

    for (int i = 0; i < options.count; ++i) {
        // A fresh copy each time keeps the suffixes from piling up: TAV000001-1, then TAV000001-2.
        TransmitterConfig config = options.config;
        if (options.count > 1)
            config.serial += "-" + std::to_string(i + 1);
        std::string error;
        int number = bus->plug_transmitter(config, &error);
        if (number < 0) {
            std::fprintf(stderr, "%s: %s\n", fe.program, error.c_str());
            // Transmitters plugged in by earlier rounds go away with the bus, whose destructor
            // clears its devices.
            return 1;
        }
        // The callback runs under the bus's lock, so no report is being answered while the
        // refusals are entered. They use the default count of -1 and never run out.
        bus->with_transmitter(number, [&](TransmitterModel& model) {
            for (uint8_t id : options.refuse_get)
                model.fail_get(id);
            for (uint8_t id : options.refuse_set)
                model.fail_set(id);
        });
        std::printf("%s: transmitter %d plugged in as %s (serial %s, firmware %u.%u)\n", fe.program,
                    number, bus->hidraw_path(number).c_str(), config.serial.c_str(),
                    config.versions[0], config.versions[1]);
    }
    std::printf("%s: ready; Ctrl-C unplugs\n", fe.program);
    std::fflush(stdout);

    int sig = 0;
    // A signal that arrived during plugging has stayed pending and is taken here at once, so the
    // unplugging below still happens.
    sigwait(&stop, &sig);
    bus->unplug_all();
    std::printf("%s: unplugged (%s)\n", fe.program, strsignal(sig));
    return 0;
}

}  // namespace tavrin_emu
