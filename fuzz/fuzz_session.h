// The library's session on an emulated bus with one idle transmitter, opened once for
// the whole fuzzing run; a target clears the transmitter's log between inputs.
#ifndef TAVRIN_FUZZ_SESSION_H
#define TAVRIN_FUZZ_SESSION_H

#include <cstdlib>

#include "HIDDevice.h"
#include "emulated_bus.h"
#include "tavrin.h"

struct FuzzSession {
    tavrin_emu::ManualClock clock;
    tavrin_emu::EmulatedBus bus{clock};
    tavrin_emu::TransmitterModel* tx;
    FuzzSession()
    {
        HIDSetPlatform(&bus);
        tavrin_emu::TransmitterConfig config;
        config.busy_after_plug_ms = 0;
        tx = bus.transmitter(bus.plug_transmitter(config));
        tavrin_init();
        if (tavrin_open(0) != 0)
            std::abort();
    }
};

#endif
