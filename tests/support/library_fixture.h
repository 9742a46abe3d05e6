// The access library's session on the emulated bus (emulated_bus_fixture.h).
#ifndef TAVRIN_TESTS_LIBRARY_FIXTURE_H
#define TAVRIN_TESTS_LIBRARY_FIXTURE_H

#include <gtest/gtest.h>

#include "emulated_bus_fixture.h"
#include "tavrin.h"

class LibraryTest : public EmulatedBusTest {
protected:
    // Plugs a transmitter in and opens the session on it.
    tavrin_emu::TransmitterModel& Open(const tavrin_emu::TransmitterConfig& config = Idle())
    {
        tavrin_emu::TransmitterModel& tx = Plug(config);
        EXPECT_EQ(tavrin_open(0), 0) << tavrin_get_err();
        return tx;
    }
};

#endif
