// tavrin-uhid: plugs emulated Tavrin transmitters into this machine through the
// kernel's uhid driver, so that the real tool (or anything else) finds them through
// hidraw, and keeps them plugged until interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "uhid_bus.h"

using namespace tavrin_emu;

namespace {

const char kUsage[] =
    "usage: tavrin-uhid [options]\n"
    "Plugs emulated Tavrin FM transmitters (USB 9861:0001) in through /dev/uhid until\n"
    "interrupted (Ctrl-C). Needs write access to /dev/uhid, normally root.\n"
    "\n"
    "  --count N          plug N transmitters (1 to 8, default 1)\n"
    "  --old-firmware     firmware 0.5: no report 10, the 21-byte report 3\n"
    "  --layout L         report 3 layout: current (11 bytes) or earlier (21 bytes)\n"
    "  --no-versions      no report 10 (as firmware before 0.7)\n"
    "  --firmware X.Y     firmware version in the version record (default 0.9)\n"
    "  --busy MS          busy time after plugging in, in ms (default 1500)\n"
    "  --freq MHZ         frequency at plug-in (default 100.00)\n"
    "  --serial TEXT      serial number; a number is appended when N > 1\n"
    "  --verbose          print every report that crosses, byte for byte\n"
    "  --help             this text\n";

struct Options {
    int count = 1;
    TransmitterConfig config;
    bool verbose = false;
};

[[noreturn]] void usage_error(const std::string& what) {
    std::fprintf(stderr, "tavrin-uhid: %s\n%s", what.c_str(), kUsage);
    std::exit(2);
}

long number_in(const char* text, long lo, long hi, const char* option) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < lo || v > hi)
        usage_error(std::string(option) + " wants a number from " + std::to_string(lo) + " to " +
                    std::to_string(hi));
    return v;
}

void parse_firmware(const char* text, TransmitterConfig* config) {
    unsigned major, minor;
    char tail;
    if (std::sscanf(text, "%u.%u%c", &major, &minor, &tail) != 2 || major > 255 || minor > 255)
        usage_error("--firmware wants X.Y, for example 0.9");
    config->versions[0] = static_cast<uint8_t>(major);
    config->versions[1] = static_cast<uint8_t>(minor);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage_error(a + " wants a value");
            return argv[++i];
        };
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--count") {
            o.count = static_cast<int>(number_in(value(), 1, 8, "--count"));
        } else if (a == "--old-firmware") {
            o.config = earlier_firmware_config();
        } else if (a == "--layout") {
            std::string l = value();
            if (l == "current")
                o.config.layout = InfoLayout::Current;
            else if (l == "earlier")
                o.config.layout = InfoLayout::Earlier;
            else
                usage_error("--layout wants current or earlier");
        } else if (a == "--no-versions") {
            o.config.has_versions_report = false;
        } else if (a == "--firmware") {
            parse_firmware(value(), &o.config);
        } else if (a == "--busy") {
            o.config.busy_after_plug_ms = static_cast<uint64_t>(number_in(value(), 0, 600000, "--busy"));
        } else if (a == "--freq") {
            double mhz = std::atof(value());
            if (mhz < 87.5 || mhz > 108.0)
                usage_error("--freq wants 87.50 to 108.00");
            o.config.freq = static_cast<uint16_t>(mhz * 100 + 0.5);
        } else if (a == "--serial") {
            o.config.serial = value();
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            usage_error("unknown option " + a);
        }
    }
    return o;
}

void print_exchange(int number, const ReportRecord& r) {
    std::printf("tavrin-uhid: #%d %s%s", number, r.kind == ReportRecord::Set ? "set" : "get",
                r.ok ? "" : " (refused)");
    for (uint8_t b : r.bytes)
        std::printf(" %02x", b);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);

    // Signals are taken with sigwait below; the serving thread inherits the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    SystemClock clock;
    UhidBus bus(clock);
    bus.keep_log = false;
    if (options.verbose)
        bus.after_exchange = print_exchange;

    for (int i = 0; i < options.count; ++i) {
        TransmitterConfig config = options.config;
        if (options.count > 1)
            config.serial += "-" + std::to_string(i + 1);
        std::string error;
        int number = bus.plug_transmitter(config, &error);
        if (number < 0) {
            std::fprintf(stderr, "tavrin-uhid: %s\n", error.c_str());
            return 1;
        }
        std::printf("tavrin-uhid: transmitter %d plugged in as %s (serial %s, firmware %u.%u)\n",
                    number, bus.hidraw_path(number).c_str(), config.serial.c_str(),
                    config.versions[0], config.versions[1]);
    }
    std::printf("tavrin-uhid: ready; Ctrl-C unplugs\n");
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop, &sig);
    bus.unplug_all();
    std::printf("tavrin-uhid: unplugged (%s)\n", strsignal(sig));
    return 0;
}
