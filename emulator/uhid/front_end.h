// The programs that plug emulated transmitters into this machine (tavrin-uhid and
// tavrin-usb) share their options, their output and their life: plug, report, wait
// for a signal, unplug. Each brings only the bus it plugs into.
#ifndef TAVRIN_EMULATOR_FRONT_END_H
#define TAVRIN_EMULATOR_FRONT_END_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulated_transmitter.h"
#include "kernel_bus.h"

namespace tavrin_emu {

struct FrontEndOptions {
    int count = 1;
    TransmitterConfig config;
    bool verbose = false;
    std::vector<uint8_t> refuse_get, refuse_set;  // reports refused every time
};

struct FrontEnd {
    const char* program;  // "tavrin-uhid"
    const char* summary;  // the usage's lines above the options
    std::function<std::unique_ptr<KernelBus>(Clock&)> make_bus;
};

// Exits with status 2 and the usage on a bad command line, 0 after --help.
FrontEndOptions parse_front_end_options(const FrontEnd& front_end, int argc, char** argv);

// The whole program: 0 once interrupted (SIGINT, SIGTERM, SIGHUP) and every
// transmitter is unplugged again, 1 when one could not be plugged in.
int front_end_main(const FrontEnd& front_end, int argc, char** argv);

}  // namespace tavrin_emu

#endif
